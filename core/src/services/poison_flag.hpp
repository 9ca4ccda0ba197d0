#pragma once

#include <atomic>
#include <exception>

#include "lib/dispatch/app_error.hpp"

namespace kestrane {

/// Remembers that some work on shared data ended by an exception halfway,
/// leaving the data in a state nobody should trust: from then on every user
/// is refused with "Lock poisoned: poisoned lock: another task failed inside".
/// It is never cleared.
class PoisonFlag {
 public:
  /// Throws the poisoned-lock error once poisoned.
  void check() const {
    if (poisoned_.load(std::memory_order_acquire)) {
      throw AppError::other("Lock poisoned: poisoned lock: another task failed inside");
    }
  }

  /// Held for the span of the work: an exception leaving that span poisons.
  class Scope {
   public:
    explicit Scope(PoisonFlag& flag) : flag_(flag), exceptions_(std::uncaught_exceptions()) {}
    ~Scope() {
      if (std::uncaught_exceptions() > exceptions_) flag_.poisoned_.store(true, std::memory_order_release);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    PoisonFlag& flag_;
    int exceptions_;
  };

 private:
  std::atomic<bool> poisoned_{false};
};

}  // namespace kestrane
