/*
 * Extracts the text between the n-th opening marker and the closing marker after it. It scans left
 * to right, and each search starts just past the previous match.
 */
#include "stringhelpers.h"

QString rGetString(QString &MainString, QString &StringBefore, QString &StringAfter,
                   qint16 StringLoop, bool MatchCase)
{
    if (!MatchCase) {
        MainString = MainString.toLower();
        StringBefore = StringBefore.toLower();
        StringAfter = StringAfter.toLower();
    }
    if (StringLoop <= 0)
        return {};

    // Indexes from 0 here; an empty marker is found right where the search starts.
    qsizetype StringStart = 0;
    for (qint16 StringLooper = 0; StringLooper < StringLoop; ++StringLooper) {
        const qsizetype found = MainString.indexOf(StringBefore, StringStart, Qt::CaseSensitive);
        if (found < 0)
            return {};
        // Skipping the whole marker is what keeps the counted occurrences from overlapping. For
        // example, in "aaa" with marker "aa" and StringLoop 2, the second search starts at 2 and
        // misses, so the result is empty.
        StringStart = found + StringBefore.size();
    }

    const qsizetype StringEnd = MainString.indexOf(StringAfter, StringStart, Qt::CaseSensitive);
    if (StringEnd < 0)
        return {};
    const qsizetype StringLenght = StringEnd - StringStart;
    // For "a[x]b" with markers "[" and "]", StringStart is 2 and StringEnd is 3, which gives "x".
    // Adjacent markers give a length of 0 and the empty text.
    return StringLenght > 0 ? MainString.mid(StringStart, StringLenght) : QString();
}
