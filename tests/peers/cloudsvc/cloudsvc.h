// soapcpp2 reads the "//gsoap" directives as written: not reformatted.
// clang-format off
// gSOAP declaration of the cloud account service's one operation, written for our test peer.
// soapcpp2 turns it into the server's (de)serializers at build time.
//
//gsoap ns1 service name: UserService
//gsoap ns1 service style: document
//gsoap ns1 service encoding: literal
//gsoap ns1 service namespace: http://cloud.invalid/UserService/
//gsoap ns1 schema namespace: http://cloud.invalid/UserService/
//gsoap ns1 schema form: unqualified
//gsoap ns1 schema elementForm: unqualified

// A request field: WSRequest is read as a sequence of choices, so the peer sees every element
// with its name, in the order it arrived, instead of a struct that accepts any order.
union _ns1__WSField {
    char *Version;
    char *CharSet;
    char *TransactionName;
    char *Random;
    char *SoapConfigData;
    char *OEMID;
    char *UserName;
    char *Password;
    char *ConfirmPassword;
    char *EMailBox;
    char *FilterType;
    char *FilterContent;
    char *SessionID;
    char *EquipNo;
    char *EquipAuthenticationCode;
    char *OldPassword;
    char *NewPassword;
    char *ConfirmNewPassword;
    char *Name;
    char *DevAttr;
    char *Manufacturer;
    char *CurrentVersion;
};

struct __ns1__WSFieldChoice {
    $int __union;
    union _ns1__WSField field;
};

struct ns1__WSRequestType {
    $int __sizefield;
    struct __ns1__WSFieldChoice *__field;
};

// The answer's types carry the schema's names, which a SOAP-encoded answer writes as xsi:type.
struct ns1__ErrorInfo {
    char *Code 0;
    char *Description 0;
};

struct ns1__Bulletin {
    char *Type 0;
    char *Message 0;
};

struct ns1__SipServer {
    char *Name 0;
    char *Domain 0;
    char *IP 0;
    char *Port 0;
};

struct ns1__StunServer {
    char *Server 0;
    char *Port 0;
};

struct ns1__UserConfigInfo {
    struct ns1__SipServer *SipServer 0;
    struct ns1__SipServer *SipServerEx1 0;
    struct ns1__SipServer *SipServerEx2 0;
    struct ns1__StunServer *StunServer 0;
    struct ns1__StunServer *StunServerEx1 0;
    struct ns1__StunServer *StunServerEx2 0;
    char *Account 0;
    char *Password 0;
};

struct ns1__DeviceInfo {
    char *EquipNo 0;
    char *Name 0;
    char *DevAttr 0;
    char *Account 0;
    char *Online 0;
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

// The device list's item type, declared outside ns1.
struct DeviceInfo {
    char *EquipNo 0;
    char *Name 0;
    char *DevAttr 0;
    char *Account 0;
    char *Online 0;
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

// A SOAP-encoded array of references to DeviceInfo, items written as Item.
struct UserDeviceList {
    struct DeviceInfo **__ptrItem;
    int __size;
};

struct ns1__WSResponse {
    char *Version 0;
    char *CharSet 0;
    char *TransactionName 0;
    char *Random 0;
    struct ns1__ErrorInfo *ErrorInfo 0;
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
    // A camera record's serial number as the record query answers it.
    char *EquipNO 0;
};

struct ns1__UserOperationResponse {
    struct ns1__WSResponse *WSResponse;
};

//gsoap ns1 service method-action: UserOperation ""
int ns1__UserOperation(struct ns1__WSRequestType *WSRequest, struct ns1__UserOperationResponse *response);
