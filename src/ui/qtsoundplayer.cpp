/*
 * Plays one sound file at a time through a single QSoundEffect, created at first use and owned by
 * this object. Each play stops the previous sound before switching the source.
 */
#include "ui/qtsoundplayer.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace veltrane {

QtSoundPlayer::QtSoundPlayer(QObject* parent) : QObject(parent) {}

QtSoundPlayer::~QtSoundPlayer() = default;

void QtSoundPlayer::play(const QString& file, bool loop) {
    // A missing path or a folder is ignored quietly and leaves any current sound playing.
    if (!QFileInfo(file).isFile())
        return;
    if (!effect_)
        effect_ = new QSoundEffect(this);
    effect_->stop();
    effect_->setSource(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
    effect_->setLoopCount(loop ? QSoundEffect::Infinite : 1);
    effect_->play();
}

void QtSoundPlayer::stop() {
    if (effect_)
        effect_->stop();
}

bool QtSoundPlayer::playing() const {
    return effect_ && effect_->isPlaying();
}

} // namespace veltrane
