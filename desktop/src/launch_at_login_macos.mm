// Launch at login through the system's login items (ServiceManagement): the application registers
// itself as its main app service, which the user sees and can switch off under Login Items.
#include "launch_at_login.h"

#import <Foundation/Foundation.h>
#import <ServiceManagement/ServiceManagement.h>
#include <os/log.h>

// Registered but waiting for the user's approval in System Settings does not start at login yet.
bool launchAtLoginIsEnabled()
{
    @autoreleasepool {
        return [SMAppService mainAppService].status == SMAppServiceStatusEnabled;
    }
}

void launchAtLoginSetEnabled(bool enabled)
{
    @autoreleasepool {
        SMAppService *service = [SMAppService mainAppService];
        NSError *error = nil;
        BOOL done = enabled ? [service registerAndReturnError:&error] : [service unregisterAndReturnError:&error];
        if (!done)
            os_log_with_type(OS_LOG_DEFAULT, OS_LOG_TYPE_ERROR, "Failed to %{public}s launch at login: %{public}s",
                             enabled ? "enable" : "disable", error.localizedDescription.UTF8String);
    }
}
