#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>

// What an HLS or DASH manifest offers, read from its text alone. Every address a manifest
// names is checked here: anything but http or https is a reason to refuse it.
namespace ManifestLimits {
// Real manifests are a few hundred kilobytes at most; more is a server gone wrong or an attack.
constexpr qint64 MaxBytes = 16 * 1024 * 1024;
// At two seconds a segment this is over 55 hours, longer than any video a page plays; a
// live stream's window lists only a few segments. Past it the work and memory a demuxer
// would spend on the list is no longer bounded by any real need.
constexpr qint64 MaxSegments = 100000;
// A master naming masters: real streams use one level; a few more are allowed.
constexpr int MaxNesting = 4;
// Distinct hosts a DASH manifest names: a CDN or two in practice.
constexpr int MaxOrigins = 16;
} // namespace ManifestLimits

struct HlsVariant {
    QUrl url;
    qint64 bandwidth = 0;
    QSize resolution; // invalid when not given
    QString codecs;
    QString audioGroup;
};

// An alternative audio playlist (EXT-X-MEDIA TYPE=AUDIO).
struct HlsAudio {
    QUrl url; // empty: the audio is inside the variants
    QString groupId;
    QString name;
    QString language;
    bool isDefault = false;
};

struct HlsKey {
    QString method; // NONE, AES-128, SAMPLE-AES, ...
    QUrl url;
};

struct DashRepresentation {
    QString id;
    qint64 bandwidth = 0;
    QSize size; // invalid for audio
    QString codecs;
    QString mimeType;
};

struct ManifestInfo {
    enum class Kind { Invalid, HlsMaster, HlsMedia, Dash };

    Kind kind = Kind::Invalid;
    QString error; // why the manifest is refused; set exactly when kind is Invalid
    QUrl url;
    double duration = -1; // seconds; -1 when unknown (a live stream, a master)

    // HLS master playlist
    QList<HlsVariant> variants;
    QList<HlsAudio> audios;
    // HLS media playlist
    qint64 segments = 0;
    QList<HlsKey> keys;
    bool ended = false; // #EXT-X-ENDLIST: nothing will be added
    // DASH
    QList<DashRepresentation> videos;
    QList<DashRepresentation> audioTracks;
    bool live = false;
    // One address of each origin the manifest names (BaseURL, segment templates and lists):
    // libavformat's reader sends all its requests with the headers of the manifest's.
    QList<QUrl> origins;
    bool manyOrigins = false; // more than MaxOrigins, which are not all listed

    bool ok() const { return kind != Kind::Invalid; }
    // Highest bandwidth, then largest picture; -1 when there is none.
    int bestVariant() const;
    // The audio playlist to fetch beside a variant; -1 when its audio is inside it.
    int audioFor(const HlsVariant &variant) const;
    int bestVideo() const;
    int bestAudio() const;
};

namespace ManifestProbe {

// How much of a response tells a manifest from a media file.
constexpr qsizetype SniffBytes = 4096;
bool looksLikeManifest(QByteArrayView start);

// Why an address a manifest names may not be followed; empty when it may.
QString addressError(const QUrl &url);
// An HLS attribute list: NAME=value,NAME="quoted, with commas",...
QHash<QString, QString> hlsAttributes(QStringView text);

// Tells HLS from DASH by the text itself.
ManifestInfo parse(const QByteArray &text, const QUrl &url);
ManifestInfo parseHls(const QByteArray &text, const QUrl &url);
ManifestInfo parseDash(const QByteArray &text, const QUrl &url);

// The text at an address, the address it came from after redirects, or why there is none.
struct Fetched {
    QByteArray text;
    QUrl url;
    QString error;
};
using Fetch = std::function<Fetched(const QUrl &)>;

// The playlists an HLS stream is saved from: the media playlist of the best variant, and
// the separate audio playlist that goes with it, if any.
struct HlsChoice {
    QString error;
    ManifestInfo media;
    ManifestInfo audio; // Invalid with an empty error when the audio is in the media playlist
};
// Follows a master to its best variant (through nested masters, refusing a loop); a media
// playlist is its own choice.
HlsChoice chooseHls(const ManifestInfo &playlist, const Fetch &fetch);

} // namespace ManifestProbe
