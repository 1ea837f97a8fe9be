/*
 * Shows a destruction in the scene before it is final, and can take it back. Publish gathers each
 * node's first break frame, hides the nodes when interactive and installs the new record; RollBack
 * restores the nodes and reinstalls the previous one. Between them, before_ holds each node's
 * earlier state and hidden_ the handles already dealt with.
 */
#include "destruction/PartialDestruction.h"

#include <algorithm>

#include "destruction/DestructRecords.h"
#include "destruction/NodeTags.h"
#include "host/INode.h"
#include "host/Interface.h"

TnPartialPublisher::TnPartialPublisher(std::shared_ptr<TnDestruct> destruct,
                                       std::shared_ptr<TnDestruct> previous, bool interactive,
                                       ULONG owner, Install install)
    : destruct_(std::move(destruct)),
      previous_(std::move(previous)),
      interactive_(interactive),
      owner_(owner),
      install_(std::move(install)) {}

void TnPartialPublisher::Publish(int) {
  TnDestruct& d = *destruct_;
  for (const TnPiece& p : d.pieces) {
    if (!p.Breaks() || p.ownNode) continue;
    auto [it, made] = d.firstBreak.emplace(p.node, p.breakFrame);
    // The earliest break wins: pieces of one node breaking at 30 and 12 give 12.
    if (!made) it->second = std::min(it->second, p.breakFrame);
  }
  if (interactive_) {
    Interface* ip = GetCOREInterface();
    for (const auto& [handle, frame] : d.firstBreak) {
      // A handle is taken only once, so a repeated Publish cannot save our own hiding track as the
      // earlier state.
      if (!hidden_.insert(handle).second) continue;
      INode* node = ip->GetINodeByHandle(handle);
      if (!node) continue;
      NodeBefore was;
      was.handle = handle;
      // Both reads must come before HideNodeFrom, which changes the visibility and the user
      // properties.
      was.visibility = tn::DescribeNodeVisibility(node);
      node->GetUserPropBuffer(was.props);
      before_.push_back(std::move(was));
      tn::HideNodeFrom(node, frame, owner_);
    }
  }
  published_ = true;
  install_(destruct_);
}

void TnPartialPublisher::RollBack() {
  Interface* ip = GetCOREInterface();
  for (auto it = before_.rbegin(); it != before_.rend(); ++it) {
    INode* node = ip->GetINodeByHandle(it->handle);
    if (!node) continue;
    tn::RestoreNodeVisibility(node, it->visibility);
    // Writing the whole buffer back also removes the marks HideNodeFrom added.
    node->SetUserPropBuffer(it->props);
  }
  before_.clear();
  hidden_.clear();
  if (published_) install_(previous_);
  published_ = false;
}
