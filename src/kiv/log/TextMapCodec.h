// The codec of texts by number. A text may be longer than a record, so it travels in pieces, and
// what does not fit now waits in the flow-out.
#pragma once

#include <kiv/log/CollectionCodec.h>

namespace Kiv::NboAttrLog {

class TextMapCodec : public CollectionCodec<unsigned> {
 public:
  void changed(Adapter& adapter, void const* key) const final;
  void transact(Adapter& adapter, Adapter::AttrTransactionType type) const final;

 protected:
  constexpr TextMapCodec(Kiv::AttributeId attributeId, char const* attributeName)
      : CollectionCodec(attributeId, attributeName, Shape::collection) {}
  ~TextMapCodec() = default;

  /// Calls the mutator.
  virtual void store(Kiv::Entity& owner, Key key, Kiv::String8 const& text) const = 0;
  virtual Kiv::String8 textOf(Member const& member) const = 0;

 private:
  bool write(Adapter& adapter, Key const& key, Member* member) const final;
  void decodeMember(Adapter& adapter, Message const& message) const final;
  bool finishPending(Adapter& adapter, FlowOut& flowOut) const final;

  bool writePieces(Adapter& adapter, WriteGate& gate, Key key,
                   Kiv::String8::IteratorConst position) const;
};

}  // namespace Kiv::NboAttrLog
