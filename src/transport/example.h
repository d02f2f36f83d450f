// The example screen of direct-connection matchmaking: four buttons (create, auto-join, list, leave) and a
// list of the directory's and the relay service's matches, one join button each.
#pragma once

#include "platform/core/component.h"
#include "platform/core/template_ref.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {
namespace DirectConnectionMatchmaking {

class Example : public Component {
  public:
    static void Reflect(TypeBuilder<Example>& t);
    static constexpr int kMaxPlayers = 4;

    /// The container of the list entries.
    Ref<SceneObject> serverListParent;
    /// One entry: a button whose first child is a text widget.
    TemplateRef serverListPrefab;
    /// Shown when the list is empty.
    TemplateRef noResultPrefab;

    /// Creates "TestMatch" for four players.
    void CreateMatch();
    void AutoJoin();
    /// Empties the list and fills it with the listed matches.
    void ListMatches();
    /// The host closes its listing and stops hosting; a client stops its client.
    void Leave();

    void OnDestroy() override;

  private:
    void AddEntry();

    Ref<SceneObject> noResultEntry_;
};

}  // namespace DirectConnectionMatchmaking
}  // namespace rs
