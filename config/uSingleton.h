#pragma once
// One instance per class: TSingleton::NewInstance<T>() returns the registered
// instance of T or makes, registers and initialises it (Init), adding one
// reference; FreeInstance drops one, and the last one runs Done and destroys
// the instance. The process-wide list of instances (class names compared
// without regard to case) is guarded by one lock, under which Init and Done
// run too. Instances still listed at the end of the process are released then.
//
// A class derived from TSingleton makes its constructor private and declares
// TSingleton a friend, so that NewInstance is the only way to make it.

#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>

class TSingleton {
 public:
  TSingleton(const TSingleton&) = delete;
  TSingleton& operator=(const TSingleton&) = delete;

  // An error raised by Init passes on; the half-made instance is then removed
  // and destroyed (without Done), so a later call makes a fresh one.
  template <class T>
  static T* NewInstance() {
    static_assert(std::is_base_of_v<TSingleton, T>);
    return static_cast<T*>(
        NewInstanceOf(ClassNameOf(typeid(T).name()), []() -> TSingleton* { return new T(); }));
  }
  // Drops one reference; the last one runs Done, removes the list entry and
  // destroys the instance (also when Done raises; the error passes on).
  static void FreeInstance(TSingleton* instance);

  // Releases every instance still listed, last first.
  static void ReleaseInstances();
  // The number of listed instances.
  static int InstanceCount();

  int32_t RefCount() const { return FRefCount; }
  const std::string& ClassName() const { return FClassName; }

 protected:
  TSingleton() = default;
  virtual ~TSingleton() = default;
  // Runs once, right after the instance has been made and registered.
  virtual void Init() {}
  // Runs once, when the last reference is released, before destruction.
  virtual void Done() {}

 private:
  friend struct TSingletonUnit;
  static TSingleton* NewInstanceOf(const std::string& className, TSingleton* (*make)());
  static std::string ClassNameOf(const char* typeName);

  int32_t FRefCount = 0;
  std::string FClassName;
};
