// Clang's thread-safety attributes, spelled as macros so other compilers see nothing.
//
// A member written `GUARDED_BY(mu_)` may only be read or written while `mu_` is held; a
// function written `REQUIRES(mu_)` may only be called with it held, `EXCLUDES(mu_)` only
// without it. Under clang with -Wthread-safety (on in every clang build, see the top
// CMakeLists) a breach is a compile error with PULTWACHT_WERROR; g++ ignores the macros, so
// the annotations cost nothing there. The locks that carry them are in util/mutex.h.
//
// Constructors and destructors are not checked: an object is not shared before it exists
// or after it is gone.
#pragma once

#if defined(__clang__)
#define PULTWACHT_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define PULTWACHT_THREAD_ATTRIBUTE(x)
#endif

// On a class: its objects are locks ("mutex" in the compiler's messages).
#define CAPABILITY(name) PULTWACHT_THREAD_ATTRIBUTE(capability(name))
// On a class: an object that holds a lock from its construction to its destruction.
#define SCOPED_CAPABILITY PULTWACHT_THREAD_ATTRIBUTE(scoped_lockable)

// On a member: read and written only with the lock held.
#define GUARDED_BY(x) PULTWACHT_THREAD_ATTRIBUTE(guarded_by(x))
// On a pointer member: what it points to is read and written only with the lock held.
#define PT_GUARDED_BY(x) PULTWACHT_THREAD_ATTRIBUTE(pt_guarded_by(x))

// On a function: the caller holds the lock(s) / must not hold them.
#define REQUIRES(...) PULTWACHT_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) PULTWACHT_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))

// On a function: it takes / releases / tries to take the lock (the object's own when no
// argument is given).
#define ACQUIRE(...) PULTWACHT_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) PULTWACHT_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) PULTWACHT_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
// On a function: it returns only when the lock is held (it checks, it does not take it).
#define ASSERT_CAPABILITY(x) PULTWACHT_THREAD_ATTRIBUTE(assert_capability(x))
// On a function: it returns a reference to the lock named.
#define RETURN_CAPABILITY(x) PULTWACHT_THREAD_ATTRIBUTE(lock_returned(x))

// On a function: not checked. Only where the locking cannot be expressed, with a comment
// saying why.
#define NO_THREAD_SAFETY_ANALYSIS PULTWACHT_THREAD_ATTRIBUTE(no_thread_safety_analysis)
