/*
 * Plays an event sound through a libcanberra context that the constructor creates and opens once.
 * A setup error is kept for play(), which then returns false without trying again.
 */
#include "ShutterSound.h"

#include <canberra.h>

#include "platform/core/Log.h"

namespace tavimo {

struct ShutterSound::Context {
  ca_context* context = nullptr;
  int error = CA_SUCCESS;
};

ShutterSound::ShutterSound() : context_(std::make_unique<Context>()) {
  context_->error = ca_context_create(&context_->context);
  if (context_->error == CA_SUCCESS) {
    ca_context_change_props(context_->context, CA_PROP_APPLICATION_NAME, "Tavimo", CA_PROP_APPLICATION_ID,
                            "org.tavimo.Tavimo", nullptr);
    context_->error = ca_context_open(context_->context);
  }
}

ShutterSound::~ShutterSound() {
  // The context can exist although opening it failed, so the pointer decides here, not the error.
  if (context_->context) ca_context_destroy(context_->context);
}

bool ShutterSound::play() {
  int error = context_->error;
  if (error == CA_SUCCESS) {
    error = ca_context_play(context_->context, 0, CA_PROP_EVENT_ID, kEventId, CA_PROP_EVENT_DESCRIPTION,
                            "Picture taken", nullptr);
  }
  // Only the first failure is logged, of setup or playing.
  if (error != CA_SUCCESS && !reported_) {
    reported_ = true;
    Log("No shutter sound: %s", ca_strerror(error));
  }
  return error == CA_SUCCESS;
}

}  // namespace tavimo
