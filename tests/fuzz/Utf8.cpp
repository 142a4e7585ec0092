// The strict UTF-8 check against Qt's decoder: valid exactly when Qt decodes
// without an error and the text encodes back to the same bytes. And the path
// form: any bytes come back exactly, and valid ones decode as Qt decodes them.

#include "FuzzSupport.h"

#include "platform/PathBytes.h"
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
    const QString path = platform::pathFromBytes(input);
    fuzz::check(platform::bytesOfPath(path) == input, "a path's bytes come back exactly");
    fuzz::check(platform::hasEscapedBytes(path) == !valid, "only bytes that are not UTF-8 are escaped");
    if (valid)
        fuzz::check(path == text, "a valid path decodes as Qt decodes it");
    return 0;
}
