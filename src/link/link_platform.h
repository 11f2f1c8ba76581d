// The platform pieces the link works with, handed in by whoever builds it (the window in the
// program, a test with doubles).
#pragma once

#include <memory>

#include "platform/boxes.h"
#include "platform/clock.h"
#include "platform/manual_reset_event.h"
#include "platform/notification_post.h"
#include "platform/pauser.h"
#include "platform/serial_device.h"
#include "platform/threads.h"

namespace kxlink {

struct LinkPlatform {
    platform::SerialPorts& ports;
    platform::EventFactory& events;
    platform::ThreadStarter& threads;
    // Shared: a watcher keeps the post alive for as long as it may still post through it,
    // even when the window that made it is already gone.
    std::shared_ptr<platform::NotificationPost> post;
    platform::Boxes& boxes;
    platform::Pauser& pauser;
    // When received bytes arrived.
    platform::Clock& clock = platform::systemClock();
    // Whether the watcher holds a slow line's hand-offs to about one a frame (hand_off_pacer.h),
    // as a window that paints them wants. A program without a window (the station runner)
    // takes each reply as soon as it arrives, so that its next command is not held back.
    bool paceHandOffs = true;
};

}  // namespace kxlink
