/*
 * Checks that a MessageCopy keeps its own content once the record it was made from changes. Each
 * test builds a record, copies it, alters the source and then reads the copy through value(), so a
 * copy that still shared storage with the source would show the altered bytes.
 */
#include "console/messagecopy.h"
#include "console/messages.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace console;

TEST(MessageCopyTest, DataLineBytesBelongToTheCopy)
{
    char buffer[] = "v 40 00 0002\r\nCOMMAND SUCCESSFUL\r\n0A 1B \r";
    ReplyRecord record;
    record.header.kind = ReplyDataLine;
    record.length = 6;
    record.binary = 1;
    record.data = buffer + 34;
    record.echo = buffer;
    record.echoLength = 12;
    MessageCopy copy(MsgReply, sizeof record, &record);
    std::memset(buffer, 'X', sizeof buffer - 1); // the next reply overwrites the source
    record.length = 1;

    const auto& mine = *static_cast<const ReplyRecord*>(copy.value());
    EXPECT_EQ(std::string(mine.data, mine.length), "0A 1B ");
    // The source has a carriage return after the six data bytes, so this terminator must come from
    // the copy itself.
    EXPECT_EQ(mine.data[mine.length], '\0');
    EXPECT_NE(mine.data, record.data);
    EXPECT_EQ(std::string(mine.echo, mine.echoLength), "v 40 00 0002");
    EXPECT_NE(mine.echo, record.echo);
}

TEST(MessageCopyTest, PortRecordsAreCopiedDeeply)
{
    PortListRecord list;
    list.ports = {{"COM3", 3}, {"COM201", 201}};
    PortStateRecord state;
    state.open = 1;
    state.portName = "COM3";
    MessageCopy listCopy(MsgPortList, sizeof list, &list);
    MessageCopy stateCopy(MsgPortState, sizeof state, &state);
    list.ports.clear();
    state.portName = "COM9";

    EXPECT_EQ(static_cast<const PortListRecord*>(listCopy.value())->ports.size(), 2u);
    EXPECT_EQ(static_cast<const PortStateRecord*>(stateCopy.value())->portName, "COM3");
}

TEST(MessageCopyTest, OtherRecordsAreCopiedByteForByte)
{
    StateRecord state;
    state.state = 4;
    std::uint32_t word = 7;
    MessageCopy a(MsgState, sizeof state, &state);
    MessageCopy b(MsgModuleRegistered, sizeof word, &word);
    // Three bytes are too few for a ReplyRecord, so its pointers must not be followed; the size
    // stays 3.
    MessageCopy wrongSize(MsgReply, 3, &word);
    state.state = 0;
    word = 0;
    EXPECT_EQ(static_cast<const StateRecord*>(a.value())->state, 4);
    EXPECT_EQ(*static_cast<const std::uint32_t*>(b.value()), 7u);
    EXPECT_EQ(wrongSize.size(), 3u);
    EXPECT_TRUE(MessageCopy(MsgState, 8, nullptr).empty());
}
