// The strict UTF-8 check against Qt's decoder: valid exactly when Qt decodes
// without an error and the text encodes back to the same bytes.

#include "FuzzSupport.h"

#include "platform/Utf8.h"

#include <QStringDecoder>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(input);
    const bool qtValid = !decoder.hasError() && text.toUtf8() == input;
    const bool valid = platform::isValidUtf8(std::string_view(input.constData(), size_t(input.size())));
    fuzz::check(valid == qtValid, "isValidUtf8 agrees with Qt's decoder");
    return 0;
}
