#pragma once

#include <memory>
#include <utility>

namespace kavo::engine {

// A part of a record that most records leave at its defaults: it is allocated only when it holds
// something else, and reads as a default-made T when it is not. Copies are deep; equality compares
// the values, so a record without the part equals one whose part holds the defaults.
template <typename T>
class OptionalPart {
  public:
    OptionalPart() = default;
    OptionalPart(const OptionalPart& other) { Assign(*other); }
    OptionalPart(OptionalPart&&) noexcept = default;
    OptionalPart& operator=(const OptionalPart& other) {
        if (this != &other) {
            Assign(*other);
        }
        return *this;
    }
    OptionalPart& operator=(OptionalPart&&) noexcept = default;

    const T& operator*() const { return part_ ? *part_ : Defaults(); }
    const T* operator->() const { return &**this; }

    // The part to change in place; allocated (with the defaults) when it was not.
    T& Edit() {
        if (!part_) {
            part_ = std::make_unique<T>();
        }
        return *part_;
    }
    // Replaces the part by `value`; the defaults are kept as no part at all.
    void Assign(T value) {
        if (value == Defaults()) {
            part_.reset();
        } else if (part_) {
            *part_ = std::move(value);
        } else {
            part_ = std::make_unique<T>(std::move(value));
        }
    }
    bool allocated() const { return part_ != nullptr; }

    friend bool operator==(const OptionalPart& a, const OptionalPart& b) { return *a == *b; }

  private:
    static const T& Defaults() {
        static const T defaults{};
        return defaults;
    }

    std::unique_ptr<T> part_;
};

}  // namespace kavo::engine
