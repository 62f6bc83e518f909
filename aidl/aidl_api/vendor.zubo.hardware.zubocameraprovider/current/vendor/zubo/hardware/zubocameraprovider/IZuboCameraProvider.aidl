// Frozen API dump of vendor.zubo.hardware.zubocameraprovider. Change the interface in
// aidl/vendor/zubo/hardware/zubocameraprovider/ and freeze a new version instead of editing this.

package vendor.zubo.hardware.zubocameraprovider;
@VintfStability
interface IZuboCameraProvider {
  String getVersionString();
  int registerCallback(in vendor.zubo.hardware.zubocameraprovider.IZuboCameraProvider.ICameraLORCallback callback);
  void submitRequest(in vendor.zubo.hardware.zubocameraprovider.IZuboCameraProvider.DataIPC request, out vendor.zubo.hardware.zubocameraprovider.IZuboCameraProvider.DataIPC reply);
  int unregisterCallback(in vendor.zubo.hardware.zubocameraprovider.IZuboCameraProvider.ICameraLORCallback callback);
  parcelable DataIPC {
    String module;
    String sender;
    int sequence;
    String command;
    byte[] payload;
    ParcelFileDescriptor[] fds;
    String message;
    long timestampNs;
    int flags;
    int result;
  }
  interface ICameraLORCallback {
    void onLORCallback(in vendor.zubo.hardware.zubocameraprovider.IZuboCameraProvider.DataIPC request, out vendor.zubo.hardware.zubocameraprovider.IZuboCameraProvider.DataIPC reply);
  }
}
