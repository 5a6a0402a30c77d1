#pragma once

#include <QString>

namespace veltrane {

// Plays sound files: the alarm of unattended checking, the general settings' alarm test and the
// About box's rewards. One sound at a time; a new one replaces whatever still plays.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Starts the file, once or over and over until stop(); returns at once. A file that cannot be
    // played is silently not played.
    virtual void play(const QString& file, bool loop) = 0;
    virtual void stop() = 0;
    // A sound is playing (a looping one until stop()).
    virtual bool playing() const = 0;
};

} // namespace veltrane
