#pragma once
// A vector that takes one pointer while it has never held anything: for the many lists a contour
// keeps that most contours leave empty (crafts, PLC nodes, sub-graph placements, caches). It reads
// and changes as a std::vector; the vector is made by the first change.
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

template <class T>
class LazyList {
 public:
  using Vector = std::vector<T>;
  using value_type = T;
  using size_type = typename Vector::size_type;
  using difference_type = typename Vector::difference_type;
  using reference = T&;
  using const_reference = const T&;
  using iterator = typename Vector::iterator;
  using const_iterator = typename Vector::const_iterator;
  using reverse_iterator = typename Vector::reverse_iterator;
  using const_reverse_iterator = typename Vector::const_reverse_iterator;

  LazyList() = default;
  LazyList(const LazyList& o) : p_(o.empty() ? nullptr : std::make_unique<Vector>(*o.p_)) {}
  LazyList(LazyList&&) noexcept = default;
  LazyList(const Vector& v) { *this = v; }
  LazyList(Vector&& v) { *this = std::move(v); }
  LazyList(std::initializer_list<T> v) { *this = v; }
  LazyList& operator=(const LazyList& o) {
    if (this != &o) *this = o.get();
    return *this;
  }
  LazyList& operator=(LazyList&&) noexcept = default;
  LazyList& operator=(const Vector& v) {
    if (v.empty()) clear();
    else own() = v;
    return *this;
  }
  LazyList& operator=(Vector&& v) {
    if (v.empty()) clear();
    else own() = std::move(v);
    return *this;
  }
  LazyList& operator=(std::initializer_list<T> v) {
    if (v.size() == 0) clear();
    else own() = v;
    return *this;
  }

  // The vector, made when there is none.
  Vector& own() {
    if (!p_) p_ = std::make_unique<Vector>();
    return *p_;
  }
  const Vector& get() const { return p_ ? *p_ : none(); }
  operator const Vector&() const { return get(); }
  operator Vector&() { return own(); }

  size_type size() const { return p_ ? p_->size() : 0; }
  bool empty() const { return !p_ || p_->empty(); }
  size_type capacity() const { return p_ ? p_->capacity() : 0; }
  const T& operator[](size_type i) const { return (*p_)[i]; }
  T& operator[](size_type i) { return (*p_)[i]; }
  const T& at(size_type i) const { return get().at(i); }
  T& at(size_type i) { return own().at(i); }
  const T& front() const { return p_->front(); }
  T& front() { return p_->front(); }
  const T& back() const { return p_->back(); }
  T& back() { return p_->back(); }
  const T* data() const { return p_ ? p_->data() : nullptr; }
  T* data() { return p_ ? p_->data() : nullptr; }
  const_iterator begin() const { return get().begin(); }
  const_iterator end() const { return get().end(); }
  const_iterator cbegin() const { return get().begin(); }
  const_iterator cend() const { return get().end(); }
  const_reverse_iterator rbegin() const { return get().rbegin(); }
  const_reverse_iterator rend() const { return get().rend(); }
  // An empty list's iterators are of one shared empty vector: reading them makes nothing.
  iterator begin() { return (p_ ? *p_ : emptyRange()).begin(); }
  iterator end() { return (p_ ? *p_ : emptyRange()).end(); }
  reverse_iterator rbegin() { return (p_ ? *p_ : emptyRange()).rbegin(); }
  reverse_iterator rend() { return (p_ ? *p_ : emptyRange()).rend(); }

  // Keeps a vector made before: references to it stay valid.
  void clear() {
    if (p_) p_->clear();
  }
  void shrink_to_fit() {
    if (p_) p_->shrink_to_fit();
  }
  void reserve(size_type n) {
    if (n > 0) own().reserve(n);
  }
  void resize(size_type n) {
    if (n == 0) clear();
    else own().resize(n);
  }
  void resize(size_type n, const T& value) {
    if (n == 0) clear();
    else own().resize(n, value);
  }
  void push_back(const T& v) { own().push_back(v); }
  void push_back(T&& v) { own().push_back(std::move(v)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    return own().emplace_back(std::forward<Args>(args)...);
  }
  void pop_back() { p_->pop_back(); }
  template <class... Args>
  iterator insert(const_iterator pos, Args&&... args) {
    const difference_type at = p_ ? pos - p_->cbegin() : 0;
    Vector& v = own();
    return v.insert(v.cbegin() + at, std::forward<Args>(args)...);
  }
  iterator erase(const_iterator pos) { return p_->erase(pos); }
  iterator erase(const_iterator first, const_iterator last) {
    if (!p_) return begin();
    return p_->erase(first, last);
  }
  template <class... Args>
  void assign(Args&&... args) {
    own().assign(std::forward<Args>(args)...);
  }
  void swap(LazyList& o) noexcept { p_.swap(o.p_); }
  void swap(Vector& v) { own().swap(v); }

  friend bool operator==(const LazyList& a, const LazyList& b) { return a.get() == b.get(); }
  friend bool operator==(const LazyList& a, const Vector& b) { return a.get() == b; }

 private:
  static const Vector& none() {
    static const Vector empty;
    return empty;
  }
  static Vector& emptyRange() {
    static Vector empty;
    return empty;
  }
  std::unique_ptr<Vector> p_;
};

// One object that takes one pointer until it is first changed: for the parts of a contour most
// contours never fill. Reads of one never made see a default object (and make nothing); own()
// makes it.
template <class T>
class LazyBox {
 public:
  LazyBox() = default;
  LazyBox(const LazyBox& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  LazyBox(LazyBox&&) noexcept = default;
  LazyBox& operator=(const LazyBox& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  LazyBox& operator=(LazyBox&&) noexcept = default;

  const T& get() const { return p_ ? *p_ : none(); }
  const T* operator->() const { return &get(); }
  T& own() {
    if (!p_) p_ = std::make_unique<T>();
    return *p_;
  }
  bool made() const { return p_ != nullptr; }

 private:
  static const T& none() {
    static const T empty{};
    return empty;
  }
  std::unique_ptr<T> p_;
};
