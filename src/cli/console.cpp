#include "console.h"

#include <QByteArray>
#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString Prefix = u"reelcatch-get: "_s;

// The real standard error, also for Qt's messages, which may come from any thread.
int stderrFd = STDERR_FILENO;
bool showQtMessages = false;

void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

// What a terminal would obey or hide is written as its code, "\u202e": direction
// overrides, zero-width and other invisible format characters, and any control character
// left (tab excepted), wherever the line's text came from, verbose lines included.
QString shown(const QString &line)
{
    QString out;
    out.reserve(line.size());
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        const bool control = (u < 0x20 && u != u'\t') || (u >= 0x7F && u <= 0x9F);
        if (control || c.category() == QChar::Other_Format)
            out += u"\\u"_s + QString::number(u, 16).rightJustified(4, u'0');
        else
            out += c;
    }
    return out;
}

// Each line of a text, with the program's name before it.
QByteArray prefixedLines(const QString &text)
{
    QByteArray bytes;
    for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts))
        bytes += (Prefix + shown(line) + u'\n').toUtf8();
    return bytes;
}

void qtMessage(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (!showQtMessages && type != QtCriticalMsg && type != QtFatalMsg)
        return;
    writeAll(stderrFd, prefixedLines(text));
}

// Forwards the lines written to descriptor 2 by the engine, each with the prefix.
void forwardEngineLines(int from, int to)
{
    QByteArray pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            writeAll(to, "reelcatch-get: engine: " + pending.left(end + 1));
            pending.remove(0, end + 1);
        }
    }
}

} // namespace

Console::Console(CliOptions::Verbosity verbosity)
    : m_verbosity(verbosity)
    , m_terminal(isatty(STDERR_FILENO) == 1)
{
    showQtMessages = verbosity == CliOptions::Verbosity::Verbose;
    qInstallMessageHandler(qtMessage);
}

Console::~Console()
{
    endLiveLine();
}

void Console::captureEngineOutput()
{
#if defined(__SANITIZE_ADDRESS__)
    // A sanitizer's report is written to descriptor 2 as the process ends: keep it.
    return;
#endif
    if (stderrFd != STDERR_FILENO)
        return;
    const int copy = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (copy < 0)
        return;
    int replacement = -1;
    if (m_verbosity == CliOptions::Verbosity::Verbose) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            ::close(copy);
            return;
        }
        // Not joined: it ends with the process, and a helper process that outlives the
        // program then writes into a closed pipe, not onto the terminal.
        std::thread(forwardEngineLines, ends[0], copy).detach();
        replacement = ends[1];
    } else {
        replacement = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
    if (replacement < 0 || dup2(replacement, STDERR_FILENO) < 0) {
        ::close(copy);
        return;
    }
    ::close(replacement);
    stderrFd = copy;
}

void Console::error(const QString &text)
{
    writeLine(text);
}

void Console::info(const QString &text)
{
    if (m_verbosity != CliOptions::Verbosity::Quiet)
        writeLine(text);
}

void Console::detail(const QString &text)
{
    if (m_verbosity == CliOptions::Verbosity::Verbose)
        writeLine(text);
}

void Console::progress(const QString &text, bool live)
{
    if (m_verbosity == CliOptions::Verbosity::Quiet)
        return;
    if (!live) {
        writeLine(text);
        return;
    }
    // Cut to the terminal's width: a line that wraps can no longer be redrawn in place.
    QString line = QString(Prefix + shown(text)).left(terminalWidth() - 1);
    const qsizetype length = line.size();
    if (length < m_liveLength)
        line += QString(m_liveLength - length, u' ');
    writeAll(stderrFd, (u'\r' + line).toUtf8());
    m_liveLength = length;
}

void Console::endLiveLine()
{
    if (m_liveLength == 0)
        return;
    writeAll(stderrFd, "\n");
    m_liveLength = 0;
}

void Console::clearLiveLine()
{
    if (m_liveLength == 0)
        return;
    writeAll(stderrFd, (u'\r' + QString(m_liveLength, u' ') + u'\r').toUtf8());
    m_liveLength = 0;
}

void Console::result(const QString &line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void Console::writeLine(const QString &text)
{
    // A message replaces the live line; the next progress draws it again below.
    clearLiveLine();
    writeAll(stderrFd, prefixedLines(text));
}

qsizetype Console::terminalWidth() const
{
    winsize size{};
    if (ioctl(stderrFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 20)
        return size.ws_col;
    return 80;
}
