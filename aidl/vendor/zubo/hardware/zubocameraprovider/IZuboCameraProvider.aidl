/*
 * Copyright (C) 2024 Zubo Technologies
 *
 * Camera provider service: the host-side client library submits requests to it and registers a
 * callback through which the service sends requests of its own ("LOR" requests) to the host.
 */

package vendor.zubo.hardware.zubocameraprovider;

@VintfStability
interface IZuboCameraProvider {
    /**
     * One request or reply. Unused fields stay at their defaults; receivers ignore them.
     * (Nested types share the interface's VINTF stability.)
     */
    parcelable DataIPC {
        /** Sub-module the request is for, e.g. "kmx"; empty means the default module. */
        String module;
        /** Free-form name of the sending component, for the service's logs. */
        String sender;
        /** Sequence number chosen by the sender; echoed in the reply. */
        int sequence;
        /** Command name. */
        String command;
        /** Command-specific bytes. */
        byte[] payload;
        /** Descriptors that travel with the request or reply (buffers, fences, files). */
        ParcelFileDescriptor[] fds;
        /** Human-readable detail, mostly set on failed replies. */
        String message;
        /** CLOCK_BOOTTIME of the sender when the record was built, in nanoseconds. */
        long timestampNs;
        /** Command-specific flags. */
        int flags;
        /** 0 on success, otherwise a command-specific error code. */
        int result;
    }

    /**
     * Requests from the service to the host.
     */
    interface ICameraLORCallback {
        void onLORCallback(in DataIPC request, out DataIPC reply);
    }

    /** Build description of the running service, e.g. "zubocameraprovider 1.0 (eng)". */
    String getVersionString();

    /**
     * Registers the host's callback; a later registration replaces an earlier one.
     * Returns 0 on success, otherwise an error code.
     */
    int registerCallback(in ICameraLORCallback callback);

    /** Runs one request and fills in the reply. */
    void submitRequest(in DataIPC request, out DataIPC reply);

    /**
     * Drops the callback if it is the registered one. Returns 0 if it was, otherwise an error
     * code.
     */
    int unregisterCallback(in ICameraLORCallback callback);
}
