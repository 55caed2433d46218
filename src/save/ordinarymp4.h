#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// An MP4 muxed as fragments, made an ordinary MP4 in place. A muxer writing an ordinary MP4
// keeps 64 bytes for every sample until its end (14 MiB for an hour of video and sound);
// fragments of a MiB keep it flat, and this index holds 4 to 12 bytes a sample.
//
// The sample data stays where it is: each fragment's header becomes a free box, the one at
// the front too, and a full index goes at the end where the muxer's would have been. The
// file reads back packet for packet as the muxer's ordinary MP4 would.
namespace OrdinaryMp4 {

// firstDts: each track's first decode time as it was given to the muxer, in the track's own
// time scale and the file's order of tracks (a fragmented track always starts at 0, so the
// edit list that puts it back in place is made from these). An empty string on success, else
// why not, with the system's error in ioError when writing failed.
QString fromFragments(int fd, const std::vector<int64_t> &firstDts, int *ioError = nullptr);

} // namespace OrdinaryMp4
