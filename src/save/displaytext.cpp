#include "displaytext.h"

namespace {

constexpr char16_t Replacement = 0xFFFD;
constexpr char16_t Esc = 0x1B;
constexpr char16_t Bel = 0x07;
// The 8-bit forms of the sequence introducers and the string terminator.
constexpr char16_t Dcs = 0x90, Sos = 0x98, Csi = 0x9B, St = 0x9C, Osc = 0x9D, Pm = 0x9E, Apc = 0x9F;

bool isControl(char16_t u)
{
    // Carriage return is among those replaced; only tab and line feed stay.
    return (u < 0x20 && u != u'\t' && u != u'\n') || (u >= 0x7F && u <= 0x9F);
}

bool isReordering(char16_t u)
{
    // The directional marks, embeddings, overrides and isolates.
    return u == 0x200E || u == 0x200F || u == 0x061C || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069);
}

// Index just past a control sequence's final byte (0x40..0x7E), starting after "ESC [".
qsizetype endOfCsi(QStringView t, qsizetype i)
{
    // For "ESC [31m" the parameters "3" and "1" lie below 0x40, so the scan stops at "m" and
    // returns the index past it; an unfinished sequence runs to the end of the text.
    while (i < t.size() && !(t[i].unicode() >= 0x40 && t[i].unicode() <= 0x7E))
        ++i;
    return qMin(i + 1, t.size());
}

// Index just past a string sequence (OSC, DCS, ...): up to BEL, ST or "ESC \".
qsizetype endOfString(QStringView t, qsizetype i)
{
    for (; i < t.size(); ++i) {
        const char16_t u = t[i].unicode();
        if (u == Bel || u == St)
            return i + 1;
        // An ESC inside a string sequence ends it together with the unit after it, whatever that
        // unit is.
        if (u == Esc)
            return qMin(i + 2, t.size());
    }
    // An unterminated string sequence drops the rest of the text.
    return t.size();
}

} // namespace

QString printable(QStringView text)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t u = text[i].unicode();
        if (u == Esc) {
            // An ESC at the very end gets 0 here, takes the last branch and drops only itself.
            const char16_t next = i + 1 < text.size() ? text[i + 1].unicode() : 0;
            if (next == u'[')
                i = endOfCsi(text, i + 2);
            else if (next == u']' || next == u'P' || next == u'X' || next == u'^' || next == u'_')
                i = endOfString(text, i + 2);
            else
                i = qMin(i + 2, text.size());
            // One replacement marks the whole sequence, however long it was.
            out.append(QChar(Replacement));
        } else if (u == Csi) {
            i = endOfCsi(text, i + 1);
            out.append(QChar(Replacement));
        } else if (u == Osc || u == Dcs || u == Sos || u == Pm || u == Apc) {
            i = endOfString(text, i + 1);
            out.append(QChar(Replacement));
        } else {
            out.append(isControl(u) || isReordering(u) ? QChar(Replacement) : text[i]);
            ++i;
        }
    }
    return out;
}
