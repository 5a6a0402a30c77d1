#pragma once

#include "base/soundplayer.h"

#include <QObject>

class QSoundEffect;

namespace veltrane {

// Sound files (WAV data, whatever their extension) through Qt Multimedia.
class QtSoundPlayer final : public QObject, public SoundPlayer {
    Q_OBJECT
public:
    explicit QtSoundPlayer(QObject* parent = nullptr);
    ~QtSoundPlayer() override;

    void play(const QString& file, bool loop) override;
    void stop() override;
    bool playing() const override;

private:
    QSoundEffect* effect_ = nullptr; // made at the first sound: creating it wakes the audio system
};

} // namespace veltrane
