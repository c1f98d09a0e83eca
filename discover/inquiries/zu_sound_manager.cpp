/*
 * Wraps one file player and one file recorder, each made anew by its prepare call and then driven
 * by the short methods below. Preparing must come first: without a player or recorder those
 * methods do nothing, and the state queries answer false or 0. End reports travel from the
 * platform object through a weak pointer to the manager and on to its weak delegate, and only a
 * successful end is passed on.
 */
#include "discover/inquiries/zu_sound_manager.h"

#include "platform/foundation/log.h"
#include "platform/services/audio_file.h"

namespace {
namespace zu_sound_manager {
constexpr const char* kTag = "sound";
}  // namespace zu_sound_manager
constexpr const char* kFileScheme = "file://";
}  // namespace

ZUSoundManager::ZUSoundManager(std::string source, std::string destinationPath)
    : sourceUrl(std::move(source)), destination(std::move(destinationPath)) {}

// Stopping here reports nothing to the delegate, because the weak pointers held by the finish
// handlers have already expired when the destructor runs.
ZUSoundManager::~ZUSoundManager() {
  if (player_) player_->stop();
  if (recorder_ && recorder_->isRecording()) recorder_->stop();
}

tavi::AacSettings ZUSoundManager::settings() { return tavi::AacSettings{16000, 2, 64000}; }

void ZUSoundManager::prepareToPlayAudio() {
  if (player_) player_->stop();
  player_ = tavi::AudioFilePlayer::playerWithContentsOfFile(sourceUrl);
  // Set even when no player can be made, since duration() asks the file and not the player.
  assetPath_ = sourceUrl;
  hasAsset_ = true;
  if (!player_) {
    TAVI_LOG(Warning, zu_sound_manager::kTag, "error " + sourceUrl);
    return;
  }
  // The manager owns the player, so a shared pointer in its handler would form a cycle. The weak
  // pointer is empty unless a shared_ptr owns the manager.
  std::weak_ptr<ZUSoundManager> weak = weak_from_this();
  player_->setFinished([weak](bool successfully) {
    auto self = weak.lock();
    if (!self || !successfully) return;
    if (auto d = self->delegate.lock()) d->playerDidFinishPlaying();
  });
}

void ZUSoundManager::prepareToRecordAudio() {
  if (recorder_ && recorder_->isRecording()) recorder_->stop();
  recorder_ = std::make_shared<tavi::AudioFileRecorder>(destination, settings());
  if (!recorder_->prepareToRecord()) TAVI_LOG(Warning, zu_sound_manager::kTag, "cannot record into " + destination);
  std::weak_ptr<ZUSoundManager> weak = weak_from_this();
  recorder_->setFinished([weak](bool successfully) {
    auto self = weak.lock();
    if (!self || !successfully) return;
    if (auto d = self->delegate.lock()) d->recorderDidFinishRecording();
  });
}

void ZUSoundManager::recordAudio() {
  if (recorder_ && !recorder_->recordForDuration(kMaxRecordSeconds)) {
    TAVI_LOG(Warning, zu_sound_manager::kTag, "the recording did not start");
  }
}

void ZUSoundManager::saveAudio() {
  if (recorder_) recorder_->stop();
}

void ZUSoundManager::cancelCurrentAudio() {
  if (recorder_) recorder_->deleteRecording();
}

void ZUSoundManager::playSound() {
  if (!player_) return;
  if (player_->isPlaying()) {
    player_->pause();
  } else {
    (void)player_->play();  // false only without sound, which preparing has already logged
  }
}

void ZUSoundManager::stopSound() {
  if (player_) player_->stop();
}

bool ZUSoundManager::isPlaying() const { return player_ && player_->isPlaying(); }
bool ZUSoundManager::isRecording() const { return recorder_ && recorder_->isRecording(); }

double ZUSoundManager::currentTime() const { return player_ ? player_->currentTime() : 0; }

double ZUSoundManager::duration() const { return hasAsset_ ? tavi::aacFileDuration(assetPath_) : 0; }

double ZUSoundManager::durationWithPath(const std::string& path) {
  if (path.rfind(kFileScheme, 0) == 0) return tavi::aacFileDuration(path.substr(std::string(kFileScheme).size()));
  return tavi::aacFileDuration(path);
}
