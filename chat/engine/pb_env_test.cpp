/*
 * Checks the schema text codec against known base64 texts, then registers the stored schema and
 * exchanges messages with the generated classes in both directions. Matching bytes on both sides
 * show that access by name and the compiled definitions agree.
 */
#include "chat/engine/pb_env.h"

#include <gtest/gtest.h>

#include <google/protobuf/message.h>

#include "chat.pb.h"

namespace ZephCloud {
namespace {

TEST(SchemaTextTest, GroupsDecodeToThreeBytesAndPaddingDropsTheRest) {
  // The standard base64 alphabet, so the expected values are the well-known ones.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  EXPECT_EQ(DecodeSchemaText("TWFu", alphabet), "Man");
  EXPECT_EQ(DecodeSchemaText("TWFuTWE=", alphabet), "ManMa");
  EXPECT_EQ(DecodeSchemaText("TWFuTQ==", alphabet), "ManM");
  EXPECT_EQ(DecodeSchemaText("TWFuTWFuTW", alphabet), "ManMan");  // a remainder below 4 is ignored
  // The length is given because the text starts with a zero byte, which would end a plain literal.
  // Ten bytes leave one in the last group, so the round trip also covers "==" padding.
  const std::string bytes("\x00\xff\x10 schema", 10);
  EXPECT_EQ(DecodeSchemaText(EncodeSchemaText(bytes, SchemaAlphabet()), SchemaAlphabet()), bytes);
}

TEST(PbEnvTest, StoredSchemaRegistersAndMessagesWorkByName) {
  CPbEnv env;
  ASSERT_TRUE(env.Register(DecodeSchemaText(SchemaText(), SchemaAlphabet()))) << env.LastError();

  // The name has no package, so this goes through the prefixed lookup in New.
  auto up = env.New("UpStreamMessage");
  ASSERT_TRUE(up);
  EXPECT_TRUE(CPbEnv::SetString(*up, "classname", "ZC:TxtMsg"));
  EXPECT_TRUE(CPbEnv::SetInt32(*up, "sessionId", 3));
  EXPECT_TRUE(CPbEnv::AddString(*up, "users", "u1"));
  // A refused write leaves the field alone, so sessionId is still 3 when read back below.
  EXPECT_FALSE(CPbEnv::SetInt64(*up, "sessionId", 3));  // wrong type
  EXPECT_FALSE(CPbEnv::SetString(*up, "nope", "x"));

  // The generated classes (what the chat peer uses) read the same bytes.
  zcproto::UpStreamMessage typed;
  ASSERT_TRUE(typed.ParseFromString(CPbEnv::Serialize(*up)));
  EXPECT_EQ(typed.classname(), "ZC:TxtMsg");
  EXPECT_EQ(typed.sessionid(), 3);
  EXPECT_EQ(typed.users(0), "u1");

  zcproto::HistoryMessagesO answer;
  answer.set_synctime(42);
  answer.add_list()->set_fromuserid("a");
  const std::string bytes = answer.SerializeAsString();
  auto parsed = env.Parse("HistoryMessagesO", bytes.data(), bytes.size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(CPbEnv::GetInt64(*parsed, "syncTime"), 42);
  ASSERT_EQ(CPbEnv::Count(*parsed, "list"), 1);
  // The entry belongs to parsed, which has to outlive it.
  const PbMessage* entry = CPbEnv::GetRepeatedMessage(*parsed, "list", 0);
  EXPECT_EQ(CPbEnv::GetString(*entry, "fromUserId"), "a");
  // Presence: "msgId" was not sent.
  EXPECT_FALSE(CPbEnv::Has(*entry, "msgId"));
  // The bytes are the valid ones from above, so the null comes from the unknown type.
  EXPECT_FALSE(env.Parse("NoSuchType", bytes.data(), bytes.size()));
}

}  // namespace
}  // namespace ZephCloud
