// The CameraProviderConnectorAidl behind the process-wide connector, for the command entry point:
// it hands the connector a payload it has split off the host's data and no longer needs, which
// the wrapper's interface (a const reference) would make it copy a second time. Library-internal.
#pragma once

class CameraProviderConnectorAidl;

// Creates the process-wide connector if needed, as getCameraProviderConnector() does. Null only
// if it could not be made.
CameraProviderConnectorAidl* processConnectorAidl();
