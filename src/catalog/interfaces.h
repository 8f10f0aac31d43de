// Reference-counted objects and the list that holds counted references.
//
// Usage:
//   Ref<TMovie> movie = Ref<TMovie>::Adopt(std::make_unique<TMovie>(registry));  // count 1
//   list.Add(movie);                                                            // count 2
//   movie = {};                                                                 // count 1
//   list.Clear();  // count 0: the movie is destroyed
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace krx {

// Base of reference-counted objects: the count is 0 once construction has
// finished, and the release that brings it back to 0 destroys the object.
class TInterfacedObject {
 public:
  TInterfacedObject() = default;
  TInterfacedObject(const TInterfacedObject&) = delete;
  TInterfacedObject& operator=(const TInterfacedObject&) = delete;
  virtual ~TInterfacedObject() = default;

  // Increments the count; returns the new value.
  std::int32_t AddRef() noexcept { return ref_count_.fetch_add(1) + 1; }
  // Decrements the count and destroys the object when it reaches 0; returns the new value.
  std::int32_t Release() noexcept {
    const std::int32_t count = ref_count_.fetch_sub(1) - 1;
    if (count == 0) {
      const std::unique_ptr<TInterfacedObject> last_reference(this);
    }
    return count;
  }
  std::int32_t RefCount() const noexcept { return ref_count_.load(); }

 private:
  std::atomic<std::int32_t> ref_count_{0};
};

// Destroys an object that its owner holds directly. An object that others still
// hold references on is not destroyed: that fails with "Invalid pointer operation".
template <class T>
void FreeObject(std::unique_ptr<T>& object) {
  if (object && object->RefCount() != 0) throw Error("Invalid pointer operation");
  object.reset();
}

// A counted reference.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes the first reference on a newly made object.
  static Ref Adopt(std::unique_ptr<T> object) { return Ref(object.release()); }

  Ref(const Ref& other) : Ref(other.object_) {}
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() {
    if (object_ != nullptr) object_->Release();
  }

  T* get() const { return object_; }
  T& operator*() const { return *object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit Ref(T* object) : object_(object) {
    if (object_ != nullptr) object_->AddRef();
  }
  T* object_ = nullptr;
};

// An object list whose items are reference-counted: it takes one reference on
// every item it adds and releases it when the item leaves the list.
template <class T>
class TInterfacedObjectList : public TInterfacedObject {
 public:
  ~TInterfacedObjectList() override { Clear(); }

  // Takes one reference on `item` and appends it.
  void Add(Ref<T> item) { items_.push_back(std::move(item)); }
  // Releases the item at `index` and removes it from the list.
  void Delete(std::size_t index) {
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  }
  // Releases every item, from the last to the first.
  void Clear() {
    while (!items_.empty()) items_.pop_back();
  }
  std::size_t ItemCount() const { return items_.size(); }
  T* Item(std::size_t index) const { return items_[index].get(); }

 private:
  std::vector<Ref<T>> items_;
};

}  // namespace krx
