// What the match pieces ask of the engine's own networking layer without depending on it: whether this
// device has authority over an object there. The layer's identity component offers it on its object.
#pragma once

namespace rs {

/// An object of the engine's networking layer, as the test mover sees it.
class EngineNetAuthority {
  public:
    virtual ~EngineNetAuthority() = default;
    /// This device moves the object in the engine's networking layer.
    virtual bool HasAuthority() const = 0;
};

}  // namespace rs
