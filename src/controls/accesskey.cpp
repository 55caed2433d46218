#include "accesskey.h"

QChar accessKeyOf(const QString &caption)
{
    const auto size = caption.size();
    if (size < 2)
        return {};
    const auto first = caption.indexOf(u'&');
    if (first < 0 || first == size - 1)
        return {};
    if (caption.at(first + 1) != u'&')
        return caption.at(first + 1).toLower();
    const auto second = caption.indexOf(u'&', first + 2);
    if (second < 0 || second == size - 1 || caption.at(second + 1) == u'&')
        return {};
    return caption.at(second + 1).toLower();
}
