# bash completion for reelcatch-get                         -*- shell-script -*-

_reelcatch_get()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        -o | --output)
            _filedir -d
            return
            ;;
        -a | --batch-file)
            _filedir
            return
            ;;
        -s | --site)
            COMPREPLY=($(compgen -W '1 2 3 4 5 6 youtube google break putfile dailymotion
                any' -- "$cur"))
            return
            ;;
        -f | --format)
            COMPREPLY=($(compgen -W 'flv avi wmv mp4' -- "$cur"))
            return
            ;;
        -t | --timeout | -x | --proxy | --sub-langs | -N | --concurrent-fragments | --live-duration | \
        --max-filesize)
            return
            ;;
        -h | --help | -V | --version)
            return
            ;;
    esac

    $split && return

    if [[ $cur == -* ]]; then
        # The options are read from --help, so they are never out of date.
        COMPREPLY=($(compgen -W '$(_parse_help "$1")' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    fi
} &&
    complete -F _reelcatch_get reelcatch-get

# ex: filetype=sh
