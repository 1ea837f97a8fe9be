#pragma once
// The scene walk of the passes that read every node below a parent: a node's children (in
// order, each with its own children first) before the node itself.
#include <utility>
#include <vector>

#include "host/INode.h"

namespace tn {

/// Calls visit(node) for every node below parent, children first; parent itself is not
/// visited. Iterative, so that a deep hierarchy cannot exhaust the stack.
template <typename Visit>
void WalkChildrenFirst(INode* parent, Visit visit) {
  if (!parent) return;
  std::vector<std::pair<INode*, int>> stack{{parent, 0}};
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next < node->NumberOfChildren()) {
      INode* child = node->GetChildNode(next++);
      if (child) stack.emplace_back(child, 0);
      continue;
    }
    INode* done = node;
    stack.pop_back();
    if (!stack.empty()) visit(done);
  }
}

}  // namespace tn
