// Compares a mirror with its source: values, membership, and which references are the same object.
#pragma once

#include <morlex/Morlex.h>
#include <morlex/model/AllAttr.h>

#include <map>
#include <string>
#include <string_view>
#include <tuple>

namespace TestSupport {

/// A long name as a short text, for a line that tells of a difference.
inline std::string shortened(Kiv::String8 const& name) {
  // Names of up to 40 bytes stay whole. One of 100 bytes becomes its first four bytes, "..(100
  // bytes)..", and its last four, so different long names can look alike here. Use the result in
  // messages, not to decide equality.
  std::string_view const text = name.view();
  if (text.size() <= 40) return std::string(text);
  return std::string(text.substr(0, 4)) + "..(" + std::to_string(text.size()) + " bytes).." +
         std::string(text.substr(text.size() - 4));
}

inline std::string shown(Kiv::String8 const& key) { return shortened(key); }
inline std::string shown(unsigned key) { return std::to_string(key); }

/// One comparison can take several pairs of roots; identity must then hold across all of them.
class Comparison {
 public:
  /// Empty if all is equal, or else a line for each difference.
  std::string const& differences() const { return differences_; }

  template <class T>
  Comparison& operator()(Kiv::Ptr<T> const& source, Kiv::Ptr<T> const& mirror) {
    // The root's path is empty. Differences and pairings add up over calls on one object.
    compare("", source, mirror);
    return *this;
  }

 private:
  void differ(std::string const& where, char const* how) {
    differences_ += where + ": " + how + "\n";
  }

  template <class Value>
  void compare(std::string const& where, Value const& source, Value const& mirror) {
    if (!(source == mirror)) differ(where, "the values differ");
  }

  // Overload resolution prefers this to the general template for a `Ptr`, so references are
  // matched as pairs of objects and not with `==`.
  template <class T>
  void compare(std::string const& where, Kiv::Ptr<T> const& source, Kiv::Ptr<T> const& mirror) {
    // Two nulls agree, and a single null gives one line. Returning here keeps the code below from
    // dereferencing either.
    if (!source || !mirror) return compare(where + " is null", !source, !mirror);
    // `emplace` keeps the first pairing. If X was met with M and now comes with N, the forward
    // entry still says M. If Y now comes with M, the backward entry still says X. Each map catches
    // a mismatch that the other misses.
    auto const [forward, isNew] = mirrorOf_.emplace(source.get(), mirror.get());
    auto const backward = sourceOf_.emplace(mirror.get(), source.get()).first;
    if (isNew) seenAt_.emplace(source.get(), where);
    if (forward->second != mirror.get() || backward->second != source.get()) {
      Kiv::Entity const* const other =
          forward->second != mirror.get() ? source.get() : backward->second;
      return differ(where, ("not the same object as at " + seenAt_[other]).c_str());
    }
    if (source.get() == mirror.get()) differ(where, "the mirror is its own source");
    compare(where + "/name", source->name(), mirror->name());
    // Only the first meeting descends. The pair is already in the maps by then, so a cycle of
    // references ends here.
    if (isNew) compareAttributes(where + "<" + shortened(source->name()) + ">", *source, *mirror);
  }

  template <class T>
  void compareAttributes(std::string const& where, T const& source, T const& mirror) {
    if constexpr (requires { typename T::Attr; }) {
      T::Attr::Published::forEach(
          [&]<class A>(A) { compareAttribute<A>(where + "/" + A::name, source, mirror); });
    }
  }

  // Being no template, this wins over the one above for a descriptor.
  void compareAttributes(std::string const& where, SmbusOmek::OmekDesc const& source,
                         SmbusOmek::OmekDesc const& mirror) {
    std::apply(
        [&](auto const&... parameter) {
          (compare(where + "/" + SmbusOmek::OmekDesc::attributeName(parameter.id),
                   (source.*parameter.get)(), (mirror.*parameter.get)()),
           ...);
        },
        SmbusOmek::busParameters);
    compare(where + "/device", source.device(), mirror.device());
  }

  template <class A, class T>
  void compareAttribute(std::string const& where, T const& source, T const& mirror) {
    if constexpr (Hardware::Morlex::Model::CollectionAttribute<A>) {
      compare(where + "/count", (source.*A::field).count(), (mirror.*A::field).count());
      for (auto const& member : source.*A::field) {
        auto const& key = member->fwkKey();
        if (!(mirror.*A::field)[key]) differ(where + "[" + shown(key) + "]", "a key is missing");
        compare(where + "[" + shown(key) + "]", (source.*A::get)(key), (mirror.*A::get)(key));
      }
      // The first loop cannot see keys that only the mirror has. With keys {1, 2} against {1, 3}
      // the counts agree, the first loop reports 2 and this one 3.
      for (auto const& member : mirror.*A::field) {
        auto const& key = member->fwkKey();
        if (!(source.*A::field)[key]) differ(where + "[" + shown(key) + "]", "a key is left over");
      }
    } else {
      compare(where, (source.*A::get)(), (mirror.*A::get)());
    }
  }

  // The keys are bare addresses that keep nothing alive, so the entities must outlive all calls on
  // one `Comparison`.
  std::map<Kiv::Entity const*, Kiv::Entity const*> mirrorOf_;
  std::map<Kiv::Entity const*, Kiv::Entity const*> sourceOf_;
  /// Where each source entity was first met.
  std::map<Kiv::Entity const*, std::string> seenAt_;
  std::string differences_;
};

template <class T>
std::string differences(Kiv::Ptr<T> const& source, Kiv::Ptr<T> const& mirror) {
  // The text is copied out before the temporary goes. Separate calls share no pairings.
  return Comparison()(source, mirror).differences();
}

}  // namespace TestSupport
