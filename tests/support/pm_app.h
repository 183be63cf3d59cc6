#pragma once

// The window system of a test process: one PmApplication, made on first use, on the offscreen
// platform unless QT_QPA_PLATFORM names another (xcb under Xvfb, for the clipboard between two
// processes). Each window test calls it in its set-up.
namespace qm::test {

void EnsurePmApplication();

}  // namespace qm::test
