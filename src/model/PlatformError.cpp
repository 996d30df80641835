/*
 * Examines a failure held in an exception_ptr by rethrowing it and letting the handler for its
 * type answer. Both functions need a non-null pointer, because rethrow_exception requires one.
 */
#include "PlatformError.h"

#include "CaptureEngineError.h"

#include <QCoreApplication>

namespace Korvel {

QString errorDescription(std::exception_ptr error)
{
    try {
        // The two specific types are caught before std::exception, their base, which would
        // otherwise take them first.
        std::rethrow_exception(error);
    } catch (const CaptureEngineError& e) {
        return e.errorDescription();
    } catch (const PlatformError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QCoreApplication::translate("Korvel::PlatformError", "Unknown error");
    }
}

bool isScreenCaptureRefusal(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PlatformError& e) {
        return e.kind() == PlatformError::Kind::screenCaptureRefused;
    } catch (...) {
        return false;
    }
}

} // namespace Korvel
