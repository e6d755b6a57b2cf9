// Fixtures shared by the item and container tests: a document with a page format and
// single node records written to and read from its packer.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "model/tree/zirkcontainers.h"

namespace zirk::test {

// Stands in for the editor's document: a root with a page format.
class TPagedDocument : public TDocument, public TPageFormatOwner {
 public:
  TSheetInfo Format;
  TSheetInfo& GetPageFormat() override { return Format; }
};

// Empties the packer of Doc and makes its reads follow format Version.
inline TDocDataPacker& StartStream(TDocument& Doc, int32_t Version) {
  Doc.Packer().Stream().Clear();
  Doc.FileVersion = Version;
  return Doc.Packer();
}

// Reads one node record from the start of Doc's packer, as the loader does; the whole
// stream must be used up.
inline std::unique_ptr<TNode> LoadRecord(TDocument& Doc) {
  RegisterContentClasses();
  TDocDataPacker& packer = Doc.Packer();
  packer.Stream().SetPosition(0);
  const TNodeClass cls = FindNodeClass(packer.ReadString());
  EXPECT_NE(cls, nullptr);
  if (!cls) return nullptr;
  packer.ReadByte();
  std::unique_ptr<TNode> node = cls->Create();
  node->LoadFromPacker(packer);
  EXPECT_EQ(packer.Stream().Position(), packer.Stream().Size()) << "record not read to its end";
  return node;
}

template <class T>
std::unique_ptr<T> Downcast(std::unique_ptr<TNode> Node) {
  auto* typed = dynamic_cast<T*>(Node.get());
  EXPECT_NE(typed, nullptr);
  if (!typed) return nullptr;
  Node.release();
  return std::unique_ptr<T>(typed);
}

// Node's record written at the current version and read back.
template <class T>
std::unique_ptr<T> RoundTrip(T& Node, TDocument& Doc) {
  Node.SaveToPacker(StartStream(Doc, ZirkFileVersion));
  return Downcast<T>(LoadRecord(Doc));
}

// The TNode and TSourceItem entries of a record as a file of Version holds them.
inline void WriteItemHead(TDocDataPacker& Packer, const char* ClassName, const char* Name, int32_t Version,
                          const AnsiString& Extensions = {}) {
  Packer.WriteString(ClassName);
  Packer.WriteByte(1);
  Packer.WriteString(Name);
  if (Version >= 6) Packer.WriteString(Extensions);
}

// Expects Fn to raise E with exactly Message.
template <class E, class Fn>
void ExpectMessage(Fn&& fn, const std::string& Message) {
  try {
    fn();
    ADD_FAILURE() << "no exception, expected: " << Message;
  } catch (const E& e) {
    EXPECT_EQ(std::string(e.what()), Message);
  }
}

// Assigning a node of class Source to one of class Target raises Message and copies
// nothing.
struct AssignRefusal {
  TNodeClass target;
  TNodeClass source;
  const char* message;
};

inline void ExpectAssignRefused(const AssignRefusal& Case) {
  std::unique_ptr<TNode> target = Case.target->Create();
  std::unique_ptr<TNode> source = Case.source->Create();
  target->Name = "kept";
  source->Name = "other";
  ExpectMessage<Exception>([&] { target->Assign(*source, true); }, Case.message);
  EXPECT_EQ(target->Name, "kept") << Case.target->Name << " from " << Case.source->Name;
}

}  // namespace zirk::test
