#pragma once
// A list of 2-D points whose copies share one buffer until one of them is changed. A contour of
// a single primitive shares the primitive's outline instead of holding a second one, and a clone
// shares its original's. The list is a pointer and its count; its buffer holds the reference
// count, the room and the points in one block. Reads go through the const interface; every
// change first gives the list a buffer of its own. Pointers and references into it stay valid
// only while no copy of the list is changed through this list.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "app/model/Geometry.h"

class PointList {
 public:
  using value_type = Point2d;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using const_iterator = const Point2d*;
  using iterator = const_iterator;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;
  using const_reference = const Point2d&;
  using reference = const Point2d&;

  PointList() = default;
  PointList(const PointList& o) noexcept : b_(o.b_), n_(o.n_) {
    if (b_) b_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  PointList(PointList&& o) noexcept : b_(o.b_), n_(o.n_) {
    o.b_ = nullptr;
    o.n_ = 0;
  }
  PointList(std::span<const Point2d> points) { assign(points.begin(), points.end()); }
  PointList(const std::vector<Point2d>& points) : PointList(std::span<const Point2d>(points)) {}
  PointList(std::initializer_list<Point2d> points) { assign(points.begin(), points.end()); }
  ~PointList() { release(); }
  PointList& operator=(const PointList& o) noexcept {
    Block* const taken = o.b_;  // o may be this list
    const size_type n = o.n_;
    if (taken) taken->refs.fetch_add(1, std::memory_order_relaxed);
    release();
    b_ = taken;
    n_ = n;
    return *this;
  }
  PointList& operator=(PointList&& o) noexcept {
    if (this != &o) {
      release();
      b_ = o.b_;
      n_ = o.n_;
      o.b_ = nullptr;
      o.n_ = 0;
    }
    return *this;
  }
  PointList& operator=(const std::vector<Point2d>& points) {
    assign(points.begin(), points.end());
    return *this;
  }
  PointList& operator=(std::initializer_list<Point2d> points) {
    assign(points.begin(), points.end());
    return *this;
  }

  // Reading.
  size_type size() const { return n_; }
  bool empty() const { return size() == 0; }
  size_type capacity() const { return b_ ? b_->capacity : 0; }
  const Point2d* data() const { return b_ ? b_->points() : nullptr; }
  const Point2d& operator[](size_type i) const { return b_->points()[i]; }
  const Point2d& front() const { return b_->points()[0]; }
  const Point2d& back() const { return b_->points()[n_ - 1]; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size(); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  std::span<const Point2d> span() const { return {data(), size()}; }
  operator std::span<const Point2d>() const { return span(); }
  std::vector<Point2d> toVector() const { return {begin(), end()}; }
  // The block the points live in, and its size (for memory accounting); null and 0 when empty.
  const void* allocation() const { return b_; }
  size_type allocationBytes() const { return b_ ? sizeof(Block) + b_->capacity * sizeof(Point2d) : 0; }
  // True when both lists read the same buffer.
  bool sharesWith(const PointList& other) const { return b_ && b_ == other.b_; }
  friend bool operator==(const PointList& a, const PointList& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const PointList& a, const std::vector<Point2d>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

  // Changing: the list's own buffer.
  std::span<Point2d> mut() {
    if (!b_) return {};
    own(n_);
    return {b_->points(), n_};
  }
  template <class It>
  void assign(It first, It last) {
    const size_type n = static_cast<size_type>(std::distance(first, last));
    if (n == 0) {
      clear();
      return;
    }
    if (!b_ || shared() || b_->capacity < n) {
      release();
      b_ = Block::make(n);
    }
    std::copy(first, last, b_->points());
    n_ = n;
  }
  void assign(std::initializer_list<Point2d> points) { assign(points.begin(), points.end()); }
  void assign(size_type n, const Point2d& p) {
    clear();
    resize(n, p);
  }
  void clear() {
    if (b_ && shared()) release();
    else n_ = 0;
  }
  void reserve(size_type n) {
    if (n > capacity() || (b_ && shared())) own(n);
  }
  void shrink_to_fit() {
    if (b_ && n_ < b_->capacity && !shared()) regrow(n_);
  }
  void resize(size_type n) { resize(n, Point2d{}); }
  void resize(size_type n, const Point2d& p) {
    const size_type old = size();
    if (n == old) return;
    own(n);
    for (size_type i = old; i < n; ++i) b_->points()[i] = p;
    n_ = n;
  }
  void push_back(const Point2d& p) {
    const Point2d copy = p;  // p may lie in this list
    grow(1);
    b_->points()[n_++] = copy;
  }
  template <class... Args>
  Point2d& emplace_back(Args&&... args) {
    push_back(Point2d{std::forward<Args>(args)...});
    return b_->points()[n_ - 1];
  }
  void pop_back() {
    own(n_);
    --n_;
  }
  void insert(const_iterator pos, const Point2d& p) {
    const Point2d copy = p;
    const Point2d* one = &copy;
    insert(pos, one, one + 1);
  }
  template <class It>
  void insert(const_iterator pos, It first, It last) {
    const size_type at = static_cast<size_type>(pos - begin());
    const size_type n = static_cast<size_type>(std::distance(first, last));
    if (n == 0) return;
    if (b_ && (shared() || n_ + n > b_->capacity)) {
      // The inserted range may lie in this buffer: build the new one beside it.
      const size_type total = n_ + n;
      Block* nb = Block::make(std::max(total, n_ + n_ / 2));
      Point2d* d = nb->points();
      std::memcpy(d, b_->points(), at * sizeof(Point2d));
      std::copy(first, last, d + at);
      std::memcpy(d + at + n, b_->points() + at, (n_ - at) * sizeof(Point2d));
      release();
      b_ = nb;
      n_ = total;
      return;
    }
    if (!b_) b_ = Block::make(n);
    Point2d* d = b_->points();
    if constexpr (std::is_pointer_v<It>) {
      if (first >= d && first < d + n_) {  // a run of this list moves as the points make room
        const std::vector<Point2d> run(first, last);
        insert(pos, run.begin(), run.end());
        return;
      }
    }
    std::memmove(d + at + n, d + at, (n_ - at) * sizeof(Point2d));
    std::copy(first, last, d + at);
    n_ += n;
  }
  void erase(const_iterator pos) { erase(pos, pos + 1); }
  void erase(const_iterator first, const_iterator last) {
    const size_type from = static_cast<size_type>(first - begin());
    const size_type to = static_cast<size_type>(last - begin());
    if (to <= from) return;
    own(n_);
    Point2d* d = b_->points();
    std::memmove(d + from, d + to, (n_ - to) * sizeof(Point2d));
    n_ -= to - from;
  }
  void swap(PointList& other) noexcept {
    std::swap(b_, other.b_);
    std::swap(n_, other.n_);
  }

 private:
  struct Block {
    std::atomic<unsigned> refs{1};
    size_type capacity = 0;
    Point2d* points() { return reinterpret_cast<Point2d*>(this + 1); }
    static Block* make(size_type capacity) {
      void* raw = ::operator new(sizeof(Block) + capacity * sizeof(Point2d));
      Block* b = new (raw) Block;
      b->capacity = capacity;
      return b;
    }
  };
  static_assert(sizeof(Block) % alignof(Point2d) == 0);

  bool shared() const {
    if (b_->refs.load(std::memory_order_relaxed) == 1) {
      // The other holders let go of the buffer before this one writes it.
      std::atomic_thread_fence(std::memory_order_acquire);
      return false;
    }
    return true;
  }
  void release() noexcept {
    if (b_ && b_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      b_->~Block();
      ::operator delete(b_);
    }
    b_ = nullptr;
    n_ = 0;
  }
  // A buffer of its own with room for n points at least.
  void own(size_type n) {
    if (!b_) {
      if (n > 0) b_ = Block::make(n);
    } else if (shared() || b_->capacity < n) {
      regrow(std::max(n, n_));
    }
  }
  void regrow(size_type capacity) {
    Block* nb = Block::make(capacity);
    const size_type n = n_;
    std::memcpy(nb->points(), b_->points(), n * sizeof(Point2d));
    release();
    b_ = nb;
    n_ = n;
  }
  void grow(size_type more) {
    const size_type n = size() + more;
    if (!b_) b_ = Block::make(std::max<size_type>(n, 4));
    else if (shared() || b_->capacity < n) regrow(std::max(n, n_ * 2));
  }

  Block* b_ = nullptr;
  size_type n_ = 0;  // all holders of a block see the same count: a shared block never changes
};
