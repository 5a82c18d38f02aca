#include "uSingleton.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "uAnsi.h"

namespace {
struct TNoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return AnsiCompareText(a, b) < 0;
  }
};
}  // namespace

// The list and its lock live in one object made on first use, so that they
// exist before any instance is made. Its destructor, at the end of the
// process, releases what is still listed.
struct TSingletonUnit {
  // Recursive like the critical section it stands for: Init may make another
  // one-instance class.
  std::recursive_mutex Lock;
  std::map<std::string, TSingleton*, TNoCaseLess> Instances;

  ~TSingletonUnit() { ReleaseAll(); }

  TSingleton* Acquire(const std::string& className, TSingleton* (*make)()) {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    TSingleton* instance;
    auto it = Instances.find(className);
    if (it != Instances.end()) {
      instance = it->second;
    } else {
      instance = make();
      instance->FClassName = className;
      Instances.emplace(className, instance);
      try {
        instance->Init();
      } catch (...) {
        // A half-made instance must not be handed out later.
        Instances.erase(className);
        delete instance;
        throw;
      }
    }
    ++instance->FRefCount;
    return instance;
  }

  void Release(TSingleton* instance) {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    if (--instance->FRefCount != 0) return;
    auto destroy = [&] {
      auto it = Instances.find(instance->FClassName);
      if (it != Instances.end() && it->second == instance) Instances.erase(it);
      delete instance;
    };
    try {
      instance->Done();
    } catch (...) {
      destroy();
      throw;
    }
    destroy();
  }

  void ReleaseAll() {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    while (!Instances.empty()) {
      TSingleton* last = std::prev(Instances.end())->second;
      // All outstanding references at once: the same end as releasing again
      // and again, without depending on the count.
      last->FRefCount = 1;
      try {
        Release(last);
      } catch (...) {
        // The instance is gone either way; there is no one left to report to.
      }
    }
  }
};

namespace {
TSingletonUnit& Unit() {
  static TSingletonUnit unit;
  return unit;
}
}  // namespace

std::string TSingleton::ClassNameOf(const char* typeName) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(typeName, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(typeName);
}

TSingleton* TSingleton::NewInstanceOf(const std::string& className, TSingleton* (*make)()) {
  return Unit().Acquire(className, make);
}

void TSingleton::FreeInstance(TSingleton* instance) {
  if (instance) Unit().Release(instance);
}

void TSingleton::ReleaseInstances() {
  Unit().ReleaseAll();
}

int TSingleton::InstanceCount() {
  TSingletonUnit& unit = Unit();
  std::lock_guard<std::recursive_mutex> guard(unit.Lock);
  return static_cast<int>(unit.Instances.size());
}
