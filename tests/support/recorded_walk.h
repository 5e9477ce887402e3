// A serial search whose asked files a test card source can tell apart. The storage core
// holds an asked entry open only while an explanation is recorded (a plain search takes
// the entry's status alone), so a source that looks for the file through the process's
// open descriptors sees it only within a RecordedWalk.
#pragma once

namespace test_support {

// Records an explanation while it lives.
class RecordedWalk {
 public:
  RecordedWalk();
  ~RecordedWalk();
  RecordedWalk(const RecordedWalk &) = delete;
  RecordedWalk &operator=(const RecordedWalk &) = delete;
};

}  // namespace test_support
