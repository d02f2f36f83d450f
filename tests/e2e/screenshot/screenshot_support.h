// The X server the window tests share: Xvfb on a free display number, started on first use and stopped
// when the test program ends.
#pragma once

#include <sys/types.h>

namespace rs {

/// An X server of our own on a free display number, stopped when the object goes.
class Xvfb {
  public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    bool installed() const { return installed_; }
    bool IsRunning() const { return pid_ > 0; }
    int display() const { return display_; }

  private:
    bool installed_ = false;
    pid_t pid_ = -1;
    int display_ = -1;
};

/// The one server of this test program.
Xvfb& SharedXvfb();

}  // namespace rs
