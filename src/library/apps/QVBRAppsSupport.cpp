#include "library/apps/QVBRAppsSupport.h"

QVBRAppsSupport *QVBRAppsSupport::sharedControl()
{
    static QVBRAppsSupport control;
    return &control;
}
