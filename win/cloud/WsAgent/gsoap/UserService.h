// soapcpp2 reads the "//gsoap" directives as written: not reformatted.
// clang-format off
// gSOAP declaration of the cloud account service as this client binds it; soapcpp2 makes the
// client stub and the (de)serializers from it at build time. The namespace URI below is a
// placeholder: every call installs the configured one in its own namespace table.
//
//gsoap ns1 service name: UserService
//gsoap ns1 service style: document
//gsoap ns1 service encoding: literal
//gsoap ns1 service namespace: http://cloud.invalid/UserService/
//gsoap ns1 schema namespace: http://cloud.invalid/UserService/
//gsoap ns1 schema form: unqualified
//gsoap ns1 schema elementForm: unqualified

// The request: every leaf a text, NULL when the element is left out.
struct ns1__WSRequest {
    char *Version 1;
    char *CharSet 1;
    char *TransactionName 1;
    char *Random 1;
    char *SoapConfigData 0;
    char *SessionID 0;
    char *EquipNo 0;
    char *EquipAuthenticationCode 0;
    char *OEMID 0;
    char *UserName 0;
    char *Password 0;
    char *ConfirmPassword 0;
    char *OldPassword 0;
    char *NewPassword 0;
    char *ConfirmNewPassword 0;
    char *EMailBox 0;
    char *Name 0;
    char *DevAttr 0;
    char *FilterType 0;
    char *FilterContent 0;
    char *Manufacturer 0;
    char *CurrentVersion 0;
};

struct ns1__ErrorInfo {
    char *Code 1;
    char *Description 1;
};

struct ns1__Bulletin {
    char *Type 1;
    char *Message 1;
};

struct ns1__SipServer {
    char *Name 0;
    char *Domain 1;
    char *IP 1;
    char *Port 1;
};

struct ns1__StunServer {
    char *Server 1;
    char *Port 1;
};

struct ns1__UserConfigInfo {
    struct ns1__SipServer *SipServer 1;
    struct ns1__SipServer *SipServerEx1 0;
    struct ns1__SipServer *SipServerEx2 0;
    struct ns1__StunServer *StunServer 1;
    struct ns1__StunServer *StunServerEx1 0;
    struct ns1__StunServer *StunServerEx2 0;
    char *Account 1;
    char *Password 1;
};

// One camera as the answer's DeviceInfo element carries it.
struct ns1__DeviceInfo {
    char *EquipNo 1;
    char *Name 0;
    char *DevAttr 0;
    char *Account 1;
    char *Online 1;
    char *Platform 0;
    char *HwCaps 0;
    char *CurrentFirmwareVersion 0;
    char *OEMID 0;
    char *NAT 0;
    char *Hairpin 0;
    char *LocalAddrInfo 0;
    char *SipIpAddr 0;
    char *SipPort 0;
    struct ns1__SipServer *SipServer 0;
    struct ns1__SipServer *SipServerEx1 0;
    struct ns1__SipServer *SipServerEx2 0;
    struct ns1__StunServer *StunServer 0;
    struct ns1__StunServer *StunServerEx1 0;
    struct ns1__StunServer *StunServerEx2 0;
};

// The same record as the device list's item type, which the schema declares outside ns1.
struct DeviceInfo {
    char *EquipNo 1;
    char *Name 0;
    char *DevAttr 0;
    char *Account 1;
    char *Online 1;
    char *Platform 0;
    char *HwCaps 0;
    char *CurrentFirmwareVersion 0;
    char *OEMID 0;
    char *NAT 0;
    char *Hairpin 0;
    char *LocalAddrInfo 0;
    char *SipIpAddr 0;
    char *SipPort 0;
    struct ns1__SipServer *SipServer 0;
    struct ns1__SipServer *SipServerEx1 0;
    struct ns1__SipServer *SipServerEx2 0;
    struct ns1__StunServer *StunServer 0;
    struct ns1__StunServer *StunServerEx1 0;
    struct ns1__StunServer *StunServerEx2 0;
};

// A SOAP-encoded array of references to DeviceInfo, items written as Item; slots that an
// answer leaves out (SOAP-ENC:position) stay NULL.
struct UserDeviceList {
    struct DeviceInfo **__ptrItem;
    int __size;
    int __offset;
};

struct ns1__WSResponse {
    char *Version 1;
    char *CharSet 1;
    char *TransactionName 1;
    char *Random 1;
    struct ns1__ErrorInfo *ErrorInfo 1;
    char *SoapConfigData 0;
    char *SessionID 0;
    struct ns1__Bulletin *Bulletin 0;
    struct ns1__UserConfigInfo *UserConfigInfo 0;
    struct UserDeviceList *UserDeviceList 0;
    struct ns1__DeviceInfo *DeviceInfo 0;
    char *UserName 0;
    char *EquipNo 0;
    char *OEMID 0;
    char *Name 0;
    char *DevAttr 0;
    char *Platform 0;
    char *HwCaps 0;
    char *Manufacturer 0;
    char *Model 0;
    char *CurrentFirmwareVersion 0;
    char *LatestFirmwareVersion 0;
    char *Transport 0;
    char *Server 0;
    char *User 0;
    char *Password 0;
    char *Filename 0;
    char *CurrentVersion 0;
    char *LatestVersion 0;
};

struct ns1__UserOperationResponse {
    struct ns1__WSResponse *WSResponse;
};

int ns1__UserOperation(struct ns1__WSRequest *WSRequest, struct ns1__UserOperationResponse *response);
