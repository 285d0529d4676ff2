#pragma once

#include <string>
#include <vector>

namespace tavimo::media {

// Starts GStreamer once per process; false (with the reason logged) when it cannot start.
bool initializeMedia();

// The GStreamer elements a recording needs that are not installed, by the name of the
// package set that holds them ("VP8 encoder (GStreamer Good Plugins)"); empty when
// everything is there.
std::vector<std::string> missingRecordingElements();

// Whether the desktop has a sound input (a microphone) that a recording can take sound from.
bool hasSoundInput();

// A failure's errno in plain words for a message: "the disk is full".
std::string reasonForError(int error);

}  // namespace tavimo::media
