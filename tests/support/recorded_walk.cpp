#include "tests/support/recorded_walk.h"

#include "platform/storage/card_explanation.h"

namespace test_support {

RecordedWalk::RecordedWalk() {
  platform::StartExplanation();
}

RecordedWalk::~RecordedWalk() {
  platform::StopExplanation();
}

}  // namespace test_support
