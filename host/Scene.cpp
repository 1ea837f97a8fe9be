/*
 * Keeps a tree of nodes and a table from handle to node in step. A node's scene_ pointer marks it
 * as belonging to a scene, so AddNode refuses one that has it set and DeleteNode one whose scene
 * differs. Register and Unregister maintain the table, while name lookups walk the tree afresh.
 * One static slot holds the current scene, which is filled on first use and replaced by
 * SwapCurrentScene.
 */
#include "host/Scene.h"

#include <cwctype>

#include "host/INode.h"
#include "platform/Text.h"

namespace host {

namespace {

std::unique_ptr<Scene>& CurrentSlot() {
  static std::unique_ptr<Scene> scene;
  return scene;
}

bool SameName(const wchar_t* a, const wchar_t* b) {
  for (; *a && *b; ++a, ++b)
    if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b)))
      return false;
  // At least one string has ended here, so they match only if both did: "Box" against "box01"
  // compares the terminator with '0' and fails.
  return *a == *b;
}

void Collect(INode* node, std::vector<INode*>* out) {
  for (int i = 0; i < node->NumberOfChildren(); ++i) {
    INode* c = node->GetChildNode(i);
    out->push_back(c);
    Collect(c, out);
  }
}

}  // namespace

Scene::Scene() {
  root_ = new INode;
  root_->isRoot_ = true;
  root_->name_ = L"Scene Root";
  root_->scene_ = this;
}

Scene::~Scene() {
  // Children before parents, so that no node is deleted while it still has children.
  std::vector<INode*> nodes = AllNodes();
  // AllNodes lists parents first, so walking it backwards gives children first: A with child B is
  // listed A, B and deleted B, A.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    INode* n = *it;
    if (INode* p = n->parent_) {
      auto& siblings = p->children_;
      for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i] == n) {
          siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
    }
    n->parent_ = nullptr;
    Unregister(n);
    n->scene_ = nullptr;
    n->DeleteMe();
  }
  root_->scene_ = nullptr;
  root_->DeleteMe();
}

INode* Scene::NodeByHandle(ULONG handle) const {
  if (handle == 0) return nullptr;
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : it->second;
}

INode* Scene::NodeByName(const wchar_t* name) const {
  if (!name) return nullptr;
  for (INode* n : AllNodes())
    if (SameName(n->GetName(), name)) return n;
  return nullptr;
}

std::vector<INode*> Scene::AllNodes() const {
  std::vector<INode*> out;
  Collect(root_, &out);
  return out;
}

void Scene::AddNode(INode* node, INode* parent) {
  if (!node || node->scene_ || node->isRoot_) return;
  (parent && parent->scene_ == this ? parent : root_)->AttachChild(node, 0);
}

void Scene::DeleteNode(INode* node) {
  if (!node || node->isRoot_ || node->scene_ != this) return;
  // The loop below keeps taking child 0, because attaching a child to the new parent takes it off
  // this node's list.
  INode* parent = node->parent_ ? node->parent_ : root_;
  while (node->NumberOfChildren() > 0) parent->AttachChild(node->GetChildNode(0), 1);
  auto& siblings = parent->children_;
  for (size_t i = 0; i < siblings.size(); ++i)
    if (siblings[i] == node) {
      siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  node->parent_ = nullptr;
  Unregister(node);
  node->scene_ = nullptr;
  node->DeleteMe();
}

// The root's own Load has run by now and may have changed these fields. Handle 0 is the value
// NodeByHandle refuses.
void Scene::AdoptLoadedRoot() {
  root_->handle_ = 0;
  root_->isRoot_ = true;
  root_->parent_ = nullptr;
  root_->scene_ = this;
}

std::wstring Scene::UniqueName(const std::wstring& name) const {
  const std::wstring base = name.empty() ? std::wstring(L"Object") : name;
  if (!NodeByName(base.c_str())) return base;
  // With "Box" in use this tries Box001, then Box002; past 999 the number simply grows to four
  // digits.
  for (int i = 1;; ++i) {
    std::wstring candidate = base + platform::FormatW(L"%03d", i);
    if (!NodeByName(candidate.c_str())) return candidate;
  }
}

void Scene::Register(INode* node) {
  // A handle held by this same node is not taken, so registering twice keeps it.
  auto taken = [this, node](ULONG h) {
    auto it = handles_.find(h);
    return it != handles_.end() && it->second != node;
  };
  // A free handle is kept: 5 stays 5 and moves nextHandle_ from 1 to 6. A zero or taken one is
  // replaced by the next free number, skipping zero.
  if (node->handle_ == 0 || taken(node->handle_)) {
    while (nextHandle_ == 0 || handles_.count(nextHandle_)) ++nextHandle_;
    node->handle_ = nextHandle_++;
  }
  handles_[node->handle_] = node;
  if (node->handle_ >= nextHandle_) nextHandle_ = node->handle_ + 1;
}

void Scene::Unregister(INode* node) {
  auto it = handles_.find(node->handle_);
  // The identity test keeps a node from erasing an entry that another node holds under the same
  // handle.
  if (it != handles_.end() && it->second == node) handles_.erase(it);
}

Scene& CurrentScene() {
  auto& slot = CurrentSlot();
  if (!slot) slot = std::make_unique<Scene>();
  return *slot;
}

std::unique_ptr<Scene> SwapCurrentScene(std::unique_ptr<Scene> scene) {
  auto& slot = CurrentSlot();
  std::unique_ptr<Scene> old = std::move(slot);
  slot = std::move(scene);
  // A null scene becomes an empty one, so the slot is filled after every swap.
  if (!slot) slot = std::make_unique<Scene>();
  return old;
}

}  // namespace host
