// The reference counting of ComPtr against a COM object that counts for real: every reference
// taken is given back exactly once, whatever the pointer goes through.
#include <gtest/gtest.h>

#include <utility>

#include "shell/win32/com_ptr_win32.h"

namespace selvor::shell {
namespace {

// Two interfaces of one object, as WebView2's versioned interfaces are; the counts stay readable
// after the last reference has gone.
struct Counts {
  int references = 1;  // the creator's
  int destroyed = 0;
};

// The second interface adds nothing; only its identity matters to QueryInterface.
const IID kOtherIid = {
    0x6b5f7e61, 0x2f1c, 0x4d7a, {0x9a, 0x33, 0x10, 0x42, 0x77, 0x0c, 0x5e, 0x01}};
// COM interfaces have no virtual destructor by design; the object deletes only itself, as the
// final class it is.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
struct Other : IUnknown {};

class Counted final : public Other {
 public:
  explicit Counted(Counts& counts) : counts_(counts) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kOtherIid)) {
      *object = static_cast<Other*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++counts_.references; }
  // Kept out of line, as a real COM object's is out of the caller's sight: inlined, the compiler
  // sees the delete on every path and warns of uses that never follow it.
  [[gnu::noinline]] ULONG STDMETHODCALLTYPE Release() override {
    const int left = --counts_.references;
    if (left == 0) {
      ++counts_.destroyed;
      delete this;
    }
    return static_cast<ULONG>(left);
  }

 private:
  Counts& counts_;
};
#pragma GCC diagnostic pop

// What a COM function does with an out parameter: hands out a new reference.
HRESULT hand_out(Counted* object, IUnknown** out) {
  object->AddRef();
  *out = object;
  return S_OK;
}

TEST(ComPtrTest, EveryReferenceIsGivenBackOnce) {
  struct Case {
    const char* what;
    void (*use)(Counted* object);  // the creator's reference is adopted by the case
  };
  const Case cases[] = {
      {"adopted and dropped", [](Counted* object) { ComPtr<IUnknown>::adopt(object); }},
      {"shared twice, then the adopted one",
       [](Counted* object) {
         const auto owner = ComPtr<IUnknown>::adopt(object);
         const auto first = ComPtr<IUnknown>::share(object);
         const auto second = ComPtr<IUnknown>::share(object);
         EXPECT_EQ(object->AddRef(), 4u);
         object->Release();
       }},
      {"copied, assigned, moved and assigned to itself",
       [](Counted* object) {
         auto owner = ComPtr<IUnknown>::adopt(object);
         ComPtr<IUnknown> copy = owner;
         ComPtr<IUnknown> assigned;
         assigned = copy;
         ComPtr<IUnknown> moved = std::move(copy);
         EXPECT_FALSE(copy);
         ComPtr<IUnknown>& same = assigned;
         assigned = same;
         ComPtr<IUnknown>& also_same = moved;
         moved = std::move(also_same);
         EXPECT_EQ(assigned.get(), owner.get());
         EXPECT_EQ(moved.get(), owner.get());
       }},
      {"an out parameter written twice into one pointer",
       [](Counted* object) {
         const auto owner = ComPtr<IUnknown>::adopt(object);
         ComPtr<IUnknown> out;
         ASSERT_EQ(hand_out(object, out.put()), S_OK);
         ASSERT_EQ(hand_out(object, out.put()), S_OK);  // the first one is given back first
         EXPECT_EQ(out.get(), owner.get());
       }},
      {"queried for an interface it has and one it has not",
       [](Counted* object) {
         const auto owner = ComPtr<IUnknown>::adopt(object);
         const auto other = owner.query<Other>(kOtherIid);
         EXPECT_TRUE(other);
         const auto missing = owner.query<Other>(IID_IClassFactory);
         EXPECT_FALSE(missing);
         EXPECT_FALSE(ComPtr<IUnknown>().query<Other>(kOtherIid));
       }},
      {"reset by hand, then dropped",
       [](Counted* object) {
         auto owner = ComPtr<IUnknown>::adopt(object);
         owner.reset();
         EXPECT_FALSE(owner);
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    Counts counts;
    test.use(new Counted(counts));
    EXPECT_EQ(counts.references, 0);
    EXPECT_EQ(counts.destroyed, 1);
  }
}

}  // namespace
}  // namespace selvor::shell
