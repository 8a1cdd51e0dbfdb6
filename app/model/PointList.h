#pragma once
// A list of 2-D points whose copies share one buffer until one of them is changed. A contour of
// a single primitive shares the primitive's outline instead of holding a second one, and a clone
// shares its original's. Reads go through the const interface; every change first gives the list
// a buffer of its own. Iterators and references stay valid only while no copy of the list is
// changed through this list.
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

#include "app/model/Geometry.h"

class PointList {
 public:
  using Vector = std::vector<Point2d>;
  using value_type = Point2d;
  using size_type = std::size_t;
  using const_iterator = Vector::const_iterator;
  using iterator = const_iterator;
  using const_reverse_iterator = Vector::const_reverse_iterator;
  using const_reference = const Point2d&;
  using reference = const Point2d&;

  PointList() = default;
  PointList(const Vector& points) { assign(points); }
  PointList(Vector&& points) { assign(std::move(points)); }
  PointList(std::initializer_list<Point2d> points) : PointList(Vector(points)) {}
  PointList& operator=(const Vector& points) {
    assign(points);
    return *this;
  }
  PointList& operator=(Vector&& points) {
    assign(std::move(points));
    return *this;
  }
  PointList& operator=(std::initializer_list<Point2d> points) {
    assign(Vector(points));
    return *this;
  }

  // Reading.
  const Vector& get() const { return data_ ? *data_ : none(); }
  operator const Vector&() const { return get(); }
  size_type size() const { return data_ ? data_->size() : 0; }
  bool empty() const { return size() == 0; }
  size_type capacity() const { return data_ ? data_->capacity() : 0; }
  const Point2d& operator[](size_type i) const { return (*data_)[i]; }
  const Point2d& at(size_type i) const { return get().at(i); }
  const Point2d& front() const { return data_->front(); }
  const Point2d& back() const { return data_->back(); }
  const Point2d* data() const { return data_ ? data_->data() : nullptr; }
  const_iterator begin() const { return get().begin(); }
  const_iterator end() const { return get().end(); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  const_reverse_iterator rbegin() const { return get().rbegin(); }
  const_reverse_iterator rend() const { return get().rend(); }
  // True when both lists read the same buffer.
  bool sharesWith(const PointList& other) const { return data_ && data_ == other.data_; }
  friend bool operator==(const PointList& a, const PointList& b) { return a.get() == b.get(); }
  friend bool operator==(const PointList& a, const Vector& b) { return a.get() == b; }

  // Changing: the list's own buffer.
  Vector& mut() {
    if (!data_) {
      data_ = std::make_shared<Vector>();
    } else if (data_.use_count() != 1) {
      data_ = std::make_shared<Vector>(*data_);
    } else {
      // The other holders let go of the buffer before this one writes it.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *data_;
  }
  void assign(const Vector& points) { mut() = points; }
  void assign(Vector&& points) {
    if (points.empty() && points.capacity() == 0) data_.reset();
    else data_ = std::make_shared<Vector>(std::move(points));
  }
  void assign(size_type n, const Point2d& p) { mut().assign(n, p); }
  template <class It>
  void assign(It first, It last) {
    mut().assign(first, last);
  }
  void clear() {
    if (data_ && data_.use_count() != 1) data_.reset();
    else if (data_) data_->clear();
  }
  void reserve(size_type n) { mut().reserve(n); }
  void shrink_to_fit() {
    if (data_ && data_.use_count() == 1) data_->shrink_to_fit();
  }
  void resize(size_type n) { mut().resize(n); }
  void resize(size_type n, const Point2d& p) { mut().resize(n, p); }
  void push_back(const Point2d& p) { mut().push_back(p); }
  template <class... Args>
  Point2d& emplace_back(Args&&... args) {
    return mut().emplace_back(std::forward<Args>(args)...);
  }
  void pop_back() { mut().pop_back(); }
  void insert(const_iterator pos, const Point2d& p) {
    const auto at = pos - begin();
    Vector& v = mut();
    v.insert(v.begin() + at, p);
  }
  template <class It>
  void insert(const_iterator pos, It first, It last) {
    const auto at = pos - begin();
    Vector& v = mut();
    v.insert(v.begin() + at, first, last);
  }
  void erase(const_iterator pos) {
    const auto at = pos - begin();
    Vector& v = mut();
    v.erase(v.begin() + at);
  }
  void erase(const_iterator first, const_iterator last) {
    const auto from = first - begin();
    const auto to = last - begin();
    Vector& v = mut();
    v.erase(v.begin() + from, v.begin() + to);
  }
  void swap(PointList& other) noexcept { data_.swap(other.data_); }
  void swap(Vector& other) { mut().swap(other); }

 private:
  static const Vector& none() {
    static const Vector none;
    return none;
  }
  std::shared_ptr<Vector> data_;
};
