#include "settings/Messages.h"

#include "platform/ini/IniFile.h"

namespace qv {

std::string MessageFrom(const std::string& FileName, Msg id) {
    const MessageText& message = MessageOf(id);
    if (FileName.empty())
        return message.English;
    const std::string value =
        IniFile(FileName).ReadString("Messages", message.Key, message.English);
    // A value is one line: a line break is written as "\n".
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
            text += '\n';
            ++i;
        } else {
            text += value[i];
        }
    }
    return text;
}

}  // namespace qv
