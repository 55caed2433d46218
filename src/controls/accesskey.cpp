#include "accesskey.h"

#include <QKeySequence>

QChar accessKeyOf(const QString &caption)
{
    // Qt finds the mark anywhere in the caption; ours is only ever one of the first two
    // ampersands, so the search is cut off after the second one.
    const auto first = caption.indexOf(u'&');
    const auto second = first < 0 ? -1 : caption.indexOf(u'&', first + 2);
    const QKeySequence key =
        QKeySequence::mnemonic(second < 0 ? caption : caption.left(second + 2));
    if (key.isEmpty())
        return {};
    const char32_t code = char32_t(key[0].key());
    return QChar::requiresSurrogates(code) ? QChar() : QChar(char16_t(code)).toLower();
}
