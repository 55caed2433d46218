#pragma once

#include <QString>

// The text between the StringLoop-th occurrence of StringBefore and the next StringAfter
// in MainString, or the empty text on any miss. Occurrences of the opening marker are
// counted without overlap. With MatchCase false all three texts are lower-cased in the
// caller's own variables before the search, which is why they are taken by reference.
QString rGetString(QString &MainString, QString &StringBefore, QString &StringAfter,
                   qint16 StringLoop, bool MatchCase);
