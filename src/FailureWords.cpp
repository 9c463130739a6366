#include "FailureWords.h"

#include "odbc/Error.h"

const char* const connectionLostMessage =
    "与服务器的连接已断开，请按“数据库配置”重新连接。";

std::string failureWords(const odbc::Error& error) {
    std::string words = error.what();
    if (error.isConnectionLost())
        words = std::string(connectionLostMessage) + "\r\n" + words;
    return words;
}
