// Interfaces of components that handle pointer events themselves (a swipe pad, a drag area).
// A pointer down goes to the topmost raycast target under the pointer; from there the event climbs the
// parents to the first object with a component that implements the handler, and every enabled component of
// that object that implements it receives the event. That object keeps the pointer until it is lifted:
// drags and the pointer up go to it wherever the pointer is then. A click is sent on pointer up when the
// pointer is still over the object that received the press.
//
//   class Panel_Thumb : public Component, public IPointerDownHandler, public IDragHandler,
//                       public IPointerUpHandler { ... };
#pragma once

#include "platform/ui/ui_types.h"

namespace rs {

class IPointerDownHandler {
  public:
    virtual ~IPointerDownHandler() = default;
    virtual void OnPointerDown(const PointerEventData& e) = 0;
};

class IPointerUpHandler {
  public:
    virtual ~IPointerUpHandler() = default;
    virtual void OnPointerUp(const PointerEventData& e) = 0;
};

/// Every pointer movement while pressed, with `delta` since the previous event: the deltas of one press add
/// up to the pointer's travel (there is no drag threshold).
class IDragHandler {
  public:
    virtual ~IDragHandler() = default;
    virtual void OnDrag(const PointerEventData& e) = 0;
};

class IPointerClickHandler {
  public:
    virtual ~IPointerClickHandler() = default;
    virtual void OnPointerClick(const PointerEventData& e) = 0;
};

}  // namespace rs
