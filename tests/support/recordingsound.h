#pragma once

#include "base/soundplayer.h"

#include <QString>
#include <vector>

namespace veltrane::test {

// Plays nothing; records what it was asked to play and whether a sound would still be playing.
class RecordingSoundPlayer final : public SoundPlayer {
public:
    struct Played {
        QString file;
        bool loop;
        bool operator==(const Played&) const = default;
    };

    void play(const QString& file, bool loop) override {
        played.push_back({file, loop});
        playing_ = true;
    }
    void stop() override {
        ++stops;
        playing_ = false;
    }
    bool playing() const override { return playing_; }

    std::vector<Played> played;
    int stops = 0;

private:
    bool playing_ = false;
};

} // namespace veltrane::test
