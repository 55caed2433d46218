#pragma once

#include <QList>
#include <QString>

#include <array>

// The four format buttons, by index.
inline constexpr int FormatCount = 4;
enum FormatIndex { FormatFlv = 0, FormatAvi = 1, FormatWmv = 2, FormatMp4 = 3 };

QString formatCaption(int index);   // "*.flv"
QString formatExtension(int index); // "flv"; empty outside 0..3

// One extraction script: the name of its text, the kind of file it reaches, and the
// text itself as a single-line "javascript:" address.
struct ExtractionScript {
    QString name;
    QString extension;
    QString address;
};

struct SiteRow {
    int key = 0;
    QString caption; // the tab's caption
    QString name;    // a short lower-case name for the command line
    QString host;    // the site's main web host
    QString AddressToken;
    QString ClipboardPattern;
    QString SearchPrefix;
    QString SearchSuffix;
    std::array<bool, FormatCount> enabledFormats{};
    int chosenFormat = FormatFlv; // the format chosen when the site is selected
    // The extraction script that finds the video, whatever the format; where it is empty,
    // the chosen format's own script (none for an empty name).
    QString script;
    std::array<QString, FormatCount> formatScripts;
    // No script and no address token: any http(s) page is accepted, and its video is found
    // by watching the page (MediaFinder). Its token, pattern and search are empty, and an
    // empty one matches nothing.
    bool anyPage = false;
};

// Everything that differs from one site to the next. Keys are 1 to 6; any other key
// has no row and gets nothing site-specific.
namespace SiteCatalogue {

const QList<SiteRow> &sites();
const SiteRow *site(int key);

// The script for a site and a chosen format button (-1: none chosen), as its row says.
const ExtractionScript *script(int key, int formatIndex);
const ExtractionScript *scriptByName(const QString &name);
// The script whose address this is, or null.
const ExtractionScript *scriptByAddress(const QString &address);
const QList<ExtractionScript> &scripts();

// The first site (by key) whose AddressToken occurs in the text, or 0.
int siteForAddress(const QString &lowerCasedAddress);
// The key of the row that takes any page, the last resort for an address of no site.
int anyPageSite();

} // namespace SiteCatalogue
